// The connection book window over a real workspace: opened from the top bar and from the empty
// state, an entry opened as a new tab that connects to a loopback peer, the current session
// recorded, entries edited, deleted and reordered by dragging, each read back from the file.
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "dialogs/book_tile.h"
#include "dialogs/connection_book_view.h"
#include "dialogs/glow_title.h"
#include "providers/book_notifier.h"
#include "screens/empty_state.h"
#include "screens/quick_command_tile.h"
#include "screens/quick_commands_panel.h"
#include "screens/top_bar.h"
#include "session/session_controller.h"
#include "ui/list_test_support.h"
#include "ui/window_fixture.h"
#include "widgets/floating_notice.h"
#include "widgets/glow_icon_button.h"
#include "ui/accessible_text.h"

namespace quorl {
namespace {

using test::LoopbackPeer;
using test::spinUntil;
using test::typeText;
using test::waitForTopLevel;

using test::accessibleName;

// Builds one book entry as the workspace file stores it, with a single quick command. The test
// that needs a live link passes the peer's port; in the others nothing depends on whether a
// connection succeeds.
Json entryJson(const char* id, const char* name, int port, const char* note = "") {
  return Json{{"id", id},
              {"name", name},
              {"note", note},
              {"connection", Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", port}}},
              {"macros", Json::array({Json{{"id", "m1"}, {"name", "Статус"}, {"payload", "AT"}}})}};
}

class ConnectionBookTest : public test::WindowFixture {
 protected:
  // Runs after a failed ASSERT too, so a book, edit or confirmation dialog left open is closed
  // before the base fixture's teardown.
  void TearDown() override {
    test::closeOpenDialogs();
    WindowFixture::TearDown();
  }

  // Returns null when the dialog does not appear, so callers assert on the result before they use
  // it.
  ConnectionBookView* openFromTopBar() {
    QTest::mouseClick(window()->topBar()->bookButton(), Qt::LeftButton);
    auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("bookDialog"));
    return dialog ? dialog->findChild<ConnectionBookView*>() : nullptr;
  }

  // Gives the ids in the order of the tiles. Tests compare this list and savedIds() with the same
  // expected value, which shows that the window and the file agree.
  static std::vector<std::string> shownIds(ConnectionBookView* view) {
    std::vector<std::string> ids;
    for (BookTile* tile : view->tiles()) ids.push_back(tile->entry().id);
    return ids;
  }

  std::vector<std::string> savedIds() {
    std::vector<std::string> ids;
    // The document is kept in a local because the loop below walks over a part of it; a temporary
    // would be gone before the first pass. It is const, so reading "book" cannot add a missing
    // key: the file must have one.
    const Json document = flushedDocument();
    for (const Json& entry : document["book"]) ids.push_back(entry["id"].get<std::string>());
    return ids;
  }

  LoopbackPeer _peer;
};

TEST_F(ConnectionBookTest, WithoutASessionAndEntriesItExplainsItselfAndOffersNoRecording) {
  // No workspace is written first, so the window starts without sessions and without book entries.
  start();
  EXPECT_EQ(accessibleName(window()->topBar()->bookButton()), QStringLiteral("Записная книжка подключений"));
  ConnectionBookView* view = openFromTopBar();
  ASSERT_NE(view, nullptr);
  // The main window is dimmed under it.
  EXPECT_NE(window()->findChild<QWidget*>(QStringLiteral("dimOverlay")), nullptr);
  // With no session to record, the button is not created at all, which is why null is expected
  // here and not a disabled button.
  EXPECT_EQ(view->recordButton(), nullptr);
  EXPECT_TRUE(view->emptyView()->isVisible());
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("bookEmptyTitle"))->text(), QStringLiteral("Книжка пуста"));
  EXPECT_FALSE(view->title()->trailingLabel()->isVisible());
  QTest::mouseClick(view->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !test::findTopLevel(QStringLiteral("bookDialog")); }));
  // The dimming is a separate widget of the main window, so its removal is waited for apart from
  // the dialog's.
  ASSERT_TRUE(spinUntil([&] { return !window()->findChild<QWidget*>(QStringLiteral("dimOverlay")); }));
}

TEST_F(ConnectionBookTest, RecordingTheCurrentSessionTwiceAddsTwoEntriesAndKeepsTheWindowOpen) {
  start();
  SessionController* session = sessions().addSession(SessionKind::tcpClient);
  session->setTitle("Щит 3");
  // The quick command is added before recording, so that the saved entry can be checked to carry
  // the session's commands as well as its title and connection.
  session->addMacro(Macro{"m1", "Статус", "AT", SendMode::text, true, true});
  ConnectionBookView* view = openFromTopBar();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->recordButton(), nullptr);
  EXPECT_EQ(accessibleName(view->recordButton()), QStringLiteral("Записать текущее"));
  QTest::mouseClick(view->recordButton(), Qt::LeftButton);
  // The second click records an unchanged session. Equal content is not merged: it makes another
  // entry, and the window stays open for it.
  QTest::mouseClick(view->recordButton(), Qt::LeftButton);

  // There is no wait here, so the tiles must already be in place when the click returns.
  ASSERT_EQ(view->tiles().size(), 2u);
  EXPECT_TRUE(test::findTopLevel(QStringLiteral("bookDialog")));
  EXPECT_EQ(view->title()->trailingLabel()->text(), QStringLiteral("2"));
  const std::vector<BookTile*> tiles = view->tiles();
  // The two entries have the same content, so their ids are all that tells them apart when one is
  // edited, deleted or dragged.
  EXPECT_NE(tiles[0]->entry().id, tiles[1]->entry().id);
  EXPECT_EQ(accessibleName(tiles[1]), QStringLiteral("Щит 3"));
  EXPECT_EQ(accessibleName(tiles[1]->editButton()), QStringLiteral("Изменить название и заметку"));
  EXPECT_EQ(accessibleName(tiles[1]->deleteButton()), QStringLiteral("Удалить из книжки"));
  // The notice is looked up under the main window, not inside the book dialog.
  auto* notice = window()->findChild<FloatingNotice*>();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), QStringLiteral("«Щит 3» записано в книжку"));

  // The part is copied out of the temporary document, so it stays valid for the checks that
  // follow.
  const Json book = flushedDocument()["book"];
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[1]["name"], "Щит 3");
  EXPECT_EQ(book[1]["macros"][0]["payload"], "AT");
  EXPECT_EQ(book[1]["connection"]["kind"], "tcpClient");
}

TEST_F(ConnectionBookTest, OpeningAnEntryClosesTheWindowAndConnectsANewActiveTab) {
  writeWorkspace(Json{{"book", Json::array({entryJson("e1", "Котельная", _peer.port(), "щит справа")})}});
  start();
  // No session: the empty state offers the book with its count.
  QPushButton* fromBook = window()->emptyState()->bookButton();
  ASSERT_TRUE(fromBook->isVisible());
  EXPECT_EQ(fromBook->text(), QStringLiteral("Открыть из книжки (1)"));
  QTest::mouseClick(fromBook, Qt::LeftButton);
  auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("bookDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* view = dialog->findChild<ConnectionBookView*>();
  // An entry in the book makes no difference to recording: without a session the button is still
  // absent.
  EXPECT_EQ(view->recordButton(), nullptr);
  BookTile* tile = view->tile("e1");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->noteLines(), QStringList{QStringLiteral("щит справа")});

  // A click on the tile's body opens the entry; editing and deleting have their own buttons on it.
  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !test::findTopLevel(QStringLiteral("bookDialog")); }));
  // Nothing else is clicked before the peer accepts, so opening the entry must also have started
  // the connection.
  ASSERT_TRUE(_peer.accept());
  SessionController* opened = state().activeSession();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->title(), "Котельная");
  // The tab gets its own id instead of the entry's, which is why the panel below is looked up by
  // opened->id().
  EXPECT_NE(opened->id(), "e1");
  ASSERT_TRUE(spinUntil([&] { return opened->linkStatus().state == LinkState::connected; }));
  // The entry's quick commands came along, ready to fire over the new link.
  auto* panel = window()->findChild<QuickCommandsPanel*>(QStringLiteral("macros-") + QString::fromStdString(opened->id()));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->tiles().size(), 1u);
  // The tile learns of the connection separately from the session's status, so the click waits
  // until the tile itself is ready to send.
  ASSERT_TRUE(spinUntil([&] { return panel->tiles()[0]->canSend(); }));
  QTest::mouseClick(panel->tiles()[0], Qt::LeftButton);
  EXPECT_TRUE(_peer.waitFor(QByteArray("AT")));

  const Json saved = flushedDocument();
  ASSERT_EQ(saved["sessions"].size(), 1u);
  EXPECT_EQ(saved["sessions"][0]["title"], "Котельная");
  // Opening copies the entry into a session and leaves the book as it was: one session and still
  // one entry.
  EXPECT_EQ(saved["book"].size(), 1u);
}

TEST_F(ConnectionBookTest, EditingTrimsNameAndNoteAndRefusesABlankName) {
  writeWorkspace(Json{{"book", Json::array({entryJson("e1", "Старое", 502, "заметка")})}});
  start();
  ConnectionBookView* view = openFromTopBar();
  ASSERT_NE(view, nullptr);
  view->tile("e1")->editButton()->click();
  auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("bookEntryDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("bookEntryName"));
  auto* note = dialog->findChild<QPlainTextEdit*>(QStringLiteral("bookEntryNote"));
  auto* save = dialog->findChild<QPushButton*>(QStringLiteral("bookEntrySave"));
  EXPECT_EQ(name->text(), QStringLiteral("Старое"));
  EXPECT_EQ(note->toPlainText(), QStringLiteral("заметка"));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("bookEntrySummary"))->text(), QStringLiteral("127.0.0.1:502"));
  EXPECT_EQ(accessibleName(note), QStringLiteral("Заметка"));

  name->clear();
  // Three spaces are not an empty string, so this is refused only if the name is trimmed before it
  // is checked.
  typeText(name, QStringLiteral("   "));
  QTest::mouseClick(save, Qt::LeftButton);
  // A refusal gives nothing to wait for, so the test allows a fixed time in which a dialog that
  // accepted the name would have closed.
  QTest::qWait(100);
  EXPECT_TRUE(dialog->isVisible());  // refused, the window stays

  name->clear();
  typeText(name, QStringLiteral("  Котельная  "));
  note->clear();
  typeText(note, QStringLiteral("  щит в котельной  "));
  // In the note field Return starts a new line and does not save, so the note gets two lines.
  QTest::keyClick(note, Qt::Key_Return);
  typeText(note, QStringLiteral("розетка справа \t"));
  QTest::mouseClick(save, Qt::LeftButton);
  // The tile is looked up again on each try, so the test does not rely on a tile pointer from
  // before the edit.
  ASSERT_TRUE(spinUntil([&] { return view->tile("e1")->entry().name == "Котельная"; }));
  const BookEntry& edited = view->tile("e1")->entry();
  // Only the ends of the whole note are trimmed. The two leading spaces and the final space and
  // tab go, while the two spaces before the line break stay, because they are inside the text.
  EXPECT_EQ(edited.note, "щит в котельной  \nрозетка справа");
  EXPECT_EQ(edited.macros.size(), 1u);  // the rest stays
  const Json saved = flushedDocument()["book"][0];
  EXPECT_EQ(saved["name"], "Котельная");
  EXPECT_EQ(saved["note"], "щит в котельной  \nрозетка справа");
  // Editing changes the name and the note in place: the id and the connection in the file are the
  // ones written at the start.
  EXPECT_EQ(saved["id"], "e1");
  EXPECT_EQ(saved["connection"]["port"], 502);
}

TEST_F(ConnectionBookTest, DeletingAsksAndLeavesTabsOpenedFromTheEntry) {
  writeWorkspace(Json{{"book", Json::array({entryJson("e1", "Один", 502), entryJson("e2", "Два", 503),
                                            entryJson("e3", "Три", 504)})}});
  start();
  // A tab opened from the second entry.
  QCoro::waitFor(sessions().openFromBook(state().book().entries()[1]));
  SessionController* tab = state().activeSession();
  ASSERT_NE(tab, nullptr);
  ConnectionBookView* view = openFromTopBar();
  ASSERT_NE(view, nullptr);
  // The order of the cases matters: the refusal must come first and leave "e2" in place, so that
  // the second case still has it to delete.
  const struct {
    const char* button;
    std::vector<std::string> left;
  } cases[] = {
      {"confirmDeleteKeep", {"e1", "e2", "e3"}},
      {"confirmDeleteYes", {"e1", "e3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    view->tile("e2")->deleteButton()->click();
    auto* confirm = waitForTopLevel<QDialog>(QStringLiteral("confirmDelete"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("confirmDeleteTitle"))->text(),
              QStringLiteral("Удалить запись?"));
    EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("confirmDeleteText"))->text(),
              QStringLiteral("«Два» исчезнет из книжки. Открытые вкладки это не затронет."));
    EXPECT_EQ(confirm->findChild<QPushButton*>(QStringLiteral("confirmDeleteKeep"))->text(), QStringLiteral("Нет"));
    QTest::mouseClick(confirm->findChild<QPushButton*>(QString::fromUtf8(c.button)), Qt::LeftButton);
    QTest::qWait(50);  // the answer arrives on the next turn of the event loop
    // In the first case the list already matches before any answer is handled, so this wait alone
    // would pass at once; the pause above gives a wrong deletion time to show.
    ASSERT_TRUE(spinUntil([&] { return shownIds(view) == c.left; }));
    EXPECT_EQ(savedIds(), c.left);
    // The book window stays open under the confirmation.
    EXPECT_TRUE(test::findTopLevel(QStringLiteral("bookDialog")));
  }
  // The tab holds its own copy of the entry's data, so it stays active and keeps its title after
  // the entry is gone.
  ASSERT_EQ(sessions().state().sessions.size(), 1u);
  EXPECT_EQ(state().activeSession(), tab);
  EXPECT_EQ(tab->title(), "Два");
}

TEST_F(ConnectionBookTest, DraggingAHeldEntryReordersTheBook) {
  // Only the middle entry has a note, so the drag passes over a tile whose content differs from
  // its neighbours'.
  writeWorkspace(Json{{"book", Json::array({entryJson("e1", "Один", 502), entryJson("e2", "Два", 503, "длинная заметка"),
                                            entryJson("e3", "Три", 504)})}});
  start();
  ConnectionBookView* view = openFromTopBar();
  ASSERT_NE(view, nullptr);
  // Moves the first item to the last place: "e1" leaves index 0, the other two move up by one, and
  // it lands at index 2, giving e2, e3, e1.
  test::dragItem(view->list(), 0, 2);
  const std::vector<std::string> moved{"e2", "e3", "e1"};
  EXPECT_EQ(shownIds(view), moved);
  EXPECT_EQ(savedIds(), moved);
  // The drop did not open the dragged entry.
  QTest::qWait(100);
  EXPECT_TRUE(test::findTopLevel(QStringLiteral("bookDialog")));
  // Releasing the mouse could also be taken for a click, which would close the book and open a
  // tab. Both signs are checked after a short wait, so that a late click would be seen.
  EXPECT_TRUE(sessions().state().sessions.empty());
}

}  // namespace
}  // namespace quorl
