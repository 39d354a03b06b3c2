// The quick-command panel over a real workspace and a real TCP link to a loopback peer: the
// editor's live byte preview and its save rule, commands added, edited, fired (the peer receives
// the bytes), reordered by dragging and deleted, a failing command's notice, and each change read
// back from the workspace file.
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "dialogs/bytes_preview.h"
#include "dialogs/quick_command_editor.h"
#include "providers/app_state.h"
#include "screens/quick_command_tile.h"
#include "screens/quick_commands_panel.h"
#include "session/session_controller.h"
#include "ui/list_test_support.h"
#include "ui/window_fixture.h"
#include "widgets/floating_notice.h"
#include "widgets/glow_icon_button.h"
#include "widgets/reorder_list.h"
#include "ui/accessible_text.h"

namespace quorl {
namespace {

using test::LoopbackPeer;
using test::spinUntil;
using test::typeText;
using test::waitForTopLevel;

// Follows a quick command through its whole life: a record in the workspace file becomes a macro
// of the session, a tile in the panel and, when clicked, bytes at the loopback peer. Changes
// travel the other way, from the editor, a drag or a confirmed deletion to the panel, the session
// and back to the file, and the tests compare these places with each other. startWith() has to run
// first because it sets `_panel`; connectLink() follows in tests where a click must be able to
// send. The editor's preview is tested alone, without a workspace.
Json macroJson(const char* id, const char* name, const char* payload, const char* mode = "text", bool cr = false,
               bool lf = false) {
  // Holds the full set of keys of a saved command, so the same helper seeds a workspace and serves
  // as the expected record; an extra or absent key in the file would break the equality.
  return Json{{"id", id}, {"name", name}, {"payload", payload}, {"mode", mode}, {"appendCr", cr}, {"appendLf", lf}};
}

using test::accessibleName;

class QuickCommandsTest : public test::WindowFixture {
 protected:
  // Also runs when a failed ASSERT leaves a test with a dialog open. The dialogs have to go while
  // the window still exists, hence before the base class tears it down.
  void TearDown() override {
    test::closeOpenDialogs();
    WindowFixture::TearDown();
  }

  // One TCP client session towards the peer, holding `macros`, and the window over it.
  void startWith(Json macros, TextEncoding encoding = TextEncoding::utf8) {
    // Starts from the default display settings, so the encoding is the one thing a test can vary
    // here.
    Json display = DisplaySettings().toJson();
    display["encoding"] = std::string(enumName(encoding));
    // The port is the one the system gave the peer, so the workspace can be written only once the
    // peer is listening.
    writeWorkspace(Json{{"sessions", Json::array({Json{{"id", "s1"},
                                                        {"title", "Стенд"},
                                                        {"connection", Json{{"kind", "tcpClient"},
                                                                            {"host", "127.0.0.1"},
                                                                            {"port", int(_peer.port())}}},
                                                        {"display", display},
                                                        {"macros", std::move(macros)}}})}});
    start();
    // The panel's object name carries the session id, so "macros-s1" depends on the id "s1"
    // written above.
    _panel = window()->findChild<QuickCommandsPanel*>(QStringLiteral("macros-s1"));
    ASSERT_NE(_panel, nullptr);
  }

  SessionController* session() { return state().activeSession(); }

  // The order matters: the link is opened, the peer takes the client, the session becomes able to
  // send, and then the tiles learn of it. Must come after startWith(), which creates the session
  // and the panel.
  void connectLink() {
    session()->openLink();
    ASSERT_TRUE(_peer.accept());
    ASSERT_TRUE(spinUntil([&] { return session()->canSend(); }));
    // A tile that cannot send ignores clicks, so a test clicking as soon as the session is ready
    // could lose its click. An empty panel has no tile to wait for.
    ASSERT_TRUE(spinUntil([&] { return _panel->tiles().empty() || _panel->tiles().front()->canSend(); }));
  }

  // The order on screen, the first of three readings of the same list. sessionIds() reads the
  // session and savedIds() the file; after a reorder the three must agree.
  std::vector<std::string> shownIds() {
    std::vector<std::string> ids;
    for (QuickCommandTile* tile : _panel->tiles()) ids.push_back(tile->macro().id);
    return ids;
  }

  std::vector<std::string> sessionIds() {
    std::vector<std::string> ids;
    for (const Macro& macro : session()->macros()) ids.push_back(macro.id);
    return ids;
  }

  std::vector<std::string> savedIds() {
    std::vector<std::string> ids;
    // A local copy keeps alive the nodes that the loop below refers to.
    const Json document = flushedDocument();
    for (const Json& macro : document["sessions"][0]["macros"]) ids.push_back(macro["id"].get<std::string>());
    return ids;
  }

  // Opens the editor the way a user does, with the add button. Returns null when the dialog does
  // not appear, so callers assert the result before using it.
  QuickCommandEditor* openEditor() {
    QTest::mouseClick(_panel->addButton(), Qt::LeftButton);
    auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("macroDialog"));
    return dialog ? dialog->findChild<QuickCommandEditor*>() : nullptr;
  }

  // Constructed with the fixture and listening from then on, so its port is known when startWith()
  // writes the workspace.
  LoopbackPeer _peer;
  QuickCommandsPanel* _panel = nullptr;
};

// Fills the editor through its own fields for each case, then compares the preview, the error
// text, the save button and the draft. Saving needs two things: a payload that gives bytes and a
// name that is not blank. The last case has good bytes, 41 54, and is still refused for its name.
TEST(QuickCommandEditorPreview, ShowsTheBytesOnTheLineAndAllowsSavingOnlyWhatEncodes) {
  const struct {
    const char* what;
    TextEncoding encoding;
    SendMode mode;
    QString name;
    // The escaped case shows the rule for text: in "Ж#0D\x41" only Ж goes through Windows-1251 and
    // gives C6, the escapes give 0D and 41 directly, and the ticked LF adds 0A, four bytes in all.
    QString payload;
    bool cr, lf;
    // In `ascii` a byte without a printable character shows as a dot, so C6 0D 41 0A reads "..A.".
    // When there are no bytes to show, hex, ascii and count are empty and `message` says why.
    QString header, hex, ascii, count, message;
    bool valid;
  } cases[] = {
      {"text with CR LF", TextEncoding::utf8, SendMode::text, "Статус", "AT", true, true, "НА ЛИНИЮ УЙДЁТ · UTF-8",
       "41 54 0D 0A", "AT..", "4 байт", "", true},
      {"escapes bypass the codec", TextEncoding::cp1251, SendMode::text, "Ж", "Ж#0D\\x41", false, true,
       "НА ЛИНИЮ УЙДЁТ · Windows-1251", "C6 0D 41 0A", "..A.", "4 байт", "", true},
      {"hex ignores the endings", TextEncoding::utf8, SendMode::hex, "Кадр", "7E ff", true, true, "НА ЛИНИЮ УЙДЁТ",
       "7E FF", "~.", "2 байт", "", true},
      {"odd hex", TextEncoding::utf8, SendMode::hex, "Кадр", "7EF", false, false, "НА ЛИНИЮ УЙДЁТ", "", "", "",
       "Нечётное число HEX-цифр (3)", false},
      {"bad hex character", TextEncoding::utf8, SendMode::hex, "Кадр", "7G", false, false, "НА ЛИНИЮ УЙДЁТ", "", "",
       "", "Недопустимый символ \"G\" в HEX-строке", false},
      {"nothing typed", TextEncoding::utf8, SendMode::text, "Пусто", "", false, false, "НА ЛИНИЮ УЙДЁТ · UTF-8", "", "",
       "", "Введите данные команды", false},
      {"blank name", TextEncoding::utf8, SendMode::text, "   ", "AT", false, false, "НА ЛИНИЮ УЙДЁТ · UTF-8", "41 54",
       "AT", "2 байт", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TextEncoding encoding = c.encoding;
    const std::string_view label = enumLabel(encoding);
    // The label is a string_view, which need not end in a zero byte, so its length is passed
    // along.
    QuickCommandEditor editor(byteCodecFor(encoding), QString::fromUtf8(label.data(), qsizetype(label.size())),
                              std::nullopt);
    editor.show();
    typeText(editor.nameField(), c.name);
    // A click anywhere on an ending's row ticks it.
    if (c.cr) QTest::mouseClick(editor.crCheck(), Qt::LeftButton, {}, QPoint(editor.crCheck()->width() - 8, 10));
    if (c.lf) QTest::mouseClick(editor.lfCheck(), Qt::LeftButton);
    // Done after the ticks, because hex mode hides the ending rows and they could no longer be
    // clicked.
    if (c.mode == SendMode::hex) QTest::mouseClick(editor.hexSegment(), Qt::LeftButton);
    typeText(editor.payloadField(), c.payload);
    const BytesPreview* preview = editor.preview();
    // Read straight after the last character, with no wait: the preview has to keep up with the
    // typing.
    EXPECT_EQ(preview->header(), c.header);
    EXPECT_EQ(preview->hexText(), c.hex);
    EXPECT_EQ(preview->asciiText(), c.ascii);
    EXPECT_EQ(preview->countText(), c.count);
    EXPECT_EQ(preview->message(), c.message);
    EXPECT_EQ(editor.isValid(), c.valid);
    EXPECT_EQ(editor.saveButton()->isEnabled(), c.valid);
    // A format error is also shown under the payload field.
    const bool formatError = !c.message.isEmpty() && c.message != QStringLiteral("Введите данные команды");
    // With "7EF" the odd-digit message stands in both places. With nothing typed the preview asks
    // for data, but the field is not marked as wrong.
    EXPECT_EQ(editor.errorText(), formatError ? c.message : QString());
    // The draft keeps the payload as typed, the name trimmed and the hidden endings in hex mode.
    EXPECT_EQ(QString::fromStdString(editor.draft().payload), c.payload);
    EXPECT_EQ(QString::fromStdString(editor.draft().name), c.name.trimmed());
    // Also holds for the hex case with both boxes ticked: the ending stays in the draft although
    // it adds nothing to the two bytes.
    EXPECT_EQ(editor.draft().appendCr, c.cr);
    EXPECT_EQ(editor.draft().mode, c.mode);
  }
}

TEST(QuickCommandEditorPreview, HexModeRelabelsThePayloadAndHidesTheEndings) {
  QuickCommandEditor editor(ByteCodec::utf8, QStringLiteral("UTF-8"), std::nullopt);
  editor.show();
  EXPECT_EQ(editor.payloadCaption()->text(), QStringLiteral("Передаваемый текст"));
  EXPECT_TRUE(editor.endings()->isVisible());
  QTest::mouseClick(editor.hexSegment(), Qt::LeftButton);
  EXPECT_EQ(editor.payloadCaption()->text(), QStringLiteral("Байты в HEX"));
  // The field's spoken name has to change along with its caption, or a screen reader would still
  // announce text while hex is expected.
  EXPECT_EQ(accessibleName(editor.payloadField()), QStringLiteral("Байты в HEX"));
  EXPECT_EQ(editor.payloadField()->placeholderText(), QStringLiteral("7E FF 22 44   ·   7EFF2244   ·   7E-FF-22-44"));
  // The endings slide away.
  ASSERT_TRUE(spinUntil([&] { return !editor.endings()->isVisible(); }, 2000));
  QTest::mouseClick(editor.textSegment(), Qt::LeftButton);
  // The height is checked because a row that has just begun to slide open may already count as
  // visible.
  ASSERT_TRUE(spinUntil([&] { return editor.endings()->height() > 20; }, 2000));
  // Every control is named for screen readers.
  for (QWidget* control : std::initializer_list<QWidget*>{editor.nameField(), editor.textSegment(),
                                                          editor.hexSegment(), editor.crCheck(), editor.lfCheck(),
                                                          editor.saveButton(), editor.cancelButton()}) {
    EXPECT_FALSE(accessibleName(control).isEmpty()) << control->objectName().toStdString();
  }
  EXPECT_EQ(accessibleName(editor.crCheck()), QStringLiteral("Передавать CR (\\r, 0x0D)"));
}

TEST_F(QuickCommandsTest, AddedCommandsAreShownWithTheirBadgesAndSaved) {
  startWith(Json::array());
  EXPECT_TRUE(_panel->showsEmptyState());
  EXPECT_FALSE(_panel->countLabel()->isVisible());
  EXPECT_EQ(accessibleName(_panel->addButton()), QStringLiteral("Добавить команду"));

  // A text command with both endings.
  QuickCommandEditor* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  // The name field has the focus on opening, so a user can type at once.
  EXPECT_EQ(editor->window()->focusWidget(), editor->nameField());
  typeText(editor->nameField(), QStringLiteral("Статус"));
  typeText(editor->payloadField(), QStringLiteral("AT"));
  QTest::mouseClick(editor->crCheck(), Qt::LeftButton);
  QTest::mouseClick(editor->lfCheck(), Qt::LeftButton);
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  // The new tile is waited for, since the saved command may reach the panel some turns of the
  // event loop after the click.
  ASSERT_TRUE(spinUntil([&] { return _panel->tiles().size() == 1; }));

  // A hex command, from a second editor.
  editor = openEditor();
  ASSERT_NE(editor, nullptr);
  typeText(editor->nameField(), QStringLiteral("Кадр"));
  QTest::mouseClick(editor->hexSegment(), Qt::LeftButton);
  typeText(editor->payloadField(), QStringLiteral("7E FF"));
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return _panel->tiles().size() == 2; }));

  // A third editor left with Escape adds nothing.
  editor = openEditor();
  ASSERT_NE(editor, nullptr);
  typeText(editor->nameField(), QStringLiteral("Лишняя"));
  typeText(editor->payloadField(), QStringLiteral("X"));
  QTest::keyClick(editor->nameField(), Qt::Key_Escape);
  // The two tiles are counted below only after the dialog has gone, when a command wrongly added
  // by Escape could already be there.
  ASSERT_TRUE(spinUntil([&] { return !test::findTopLevel(QStringLiteral("macroDialog")); }));

  const std::vector<QuickCommandTile*> tiles = _panel->tiles();
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_FALSE(_panel->showsEmptyState());
  EXPECT_EQ(_panel->countLabel()->text(), QStringLiteral("2"));
  // The badge names the endings of a text command, while a hex command is marked by its mode.
  EXPECT_EQ(QuickCommandTile::badge(tiles[0]->macro()), QStringLiteral("CR+LF"));
  EXPECT_EQ(QuickCommandTile::badge(tiles[1]->macro()), QStringLiteral("HEX"));
  EXPECT_EQ(accessibleName(tiles[0]), QStringLiteral("Статус"));
  EXPECT_EQ(accessibleName(tiles[0]->editButton()), QStringLiteral("Изменить"));
  EXPECT_EQ(accessibleName(tiles[0]->deleteButton()), QStringLiteral("Удалить"));
  EXPECT_NE(tiles[0]->macro().id, tiles[1]->macro().id);

  const Json saved = flushedDocument()["sessions"][0]["macros"];
  ASSERT_EQ(saved.size(), 2u);
  // Ids are made when a command is added, so they are taken from the tiles; the rest of the record
  // is spelled out.
  EXPECT_EQ(saved[0], Json(macroJson(tiles[0]->macro().id.c_str(), "Статус", "AT", "text", true, true)));
  // The hex payload is stored as typed, "7E FF" with its space, and not as the two bytes it stands
  // for.
  EXPECT_EQ(saved[1], Json(macroJson(tiles[1]->macro().id.c_str(), "Кадр", "7E FF", "hex")));
}

TEST_F(QuickCommandsTest, EditingReplacesTheCommandInPlaceAndKeepsItsId) {
  // The second command starts with LF set, which lets the test see whether the flag outlives the
  // change to hex.
  startWith(Json::array({macroJson("m1", "Первая", "A"), macroJson("m2", "Вторая", "B", "text", false, true)}));
  // A right click opens the editor, even with the link down.
  QuickCommandTile* second = _panel->tiles()[1];
  EXPECT_FALSE(second->canSend());
  QTest::mouseClick(second, Qt::RightButton);
  auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("macroDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* editor = dialog->findChild<QuickCommandEditor*>();
  EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Вторая"));
  EXPECT_TRUE(editor->lfCheck()->isChecked());
  // Typing adds to what the field holds, so the old name has to be cleared first.
  editor->nameField()->clear();
  // The spaces around the name are there to be trimmed: the record saved below holds "Сброс".
  typeText(editor->nameField(), QStringLiteral("  Сброс  "));
  QTest::mouseClick(editor->hexSegment(), Qt::LeftButton);
  editor->payloadField()->clear();
  typeText(editor->payloadField(), QStringLiteral("7E 01"));
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  // The tile is fetched from the panel again on each poll, so the check holds even if the panel
  // replaces its tiles after an edit.
  ASSERT_TRUE(spinUntil([&] { return _panel->tiles()[1]->macro().mode == SendMode::hex; }));

  EXPECT_EQ(shownIds(), (std::vector<std::string>{"m1", "m2"}));
  // The hidden LF stays in the record; it has no effect on hex bytes.
  const Json saved = flushedDocument()["sessions"][0]["macros"];
  EXPECT_EQ(saved[1], Json(macroJson("m2", "Сброс", "7E 01", "hex", false, true)));
}

TEST_F(QuickCommandsTest, FiringSendsTheBytesToThePeerAndFlashesOnlyTheLastTile) {
  startWith(Json::array({macroJson("m1", "Статус", "AT", "text", true, true), macroJson("m2", "Кадр", "7E FF", "hex"),
                         macroJson("m3", "Эхо", "Ж#0D")}));
  // Link down: tiles are faded and a click sends nothing.
  QTest::mouseClick(_panel->tiles()[0], Qt::LeftButton);
  // Nothing is expected to happen, so a fixed pause gives a wrongly fired command time to show.
  QTest::qWait(100);
  EXPECT_TRUE(_panel->firedId().empty());

  connectLink();
  QTest::mouseClick(_panel->tiles()[0], Qt::LeftButton);
  // Text plus both ticked endings: 41 54 0D 0A.
  ASSERT_TRUE(_peer.waitFor(QByteArray("AT\r\n")));
  ASSERT_TRUE(spinUntil([&] { return _panel->tiles()[0]->isFired(); }));
  EXPECT_EQ(_panel->firedId(), "m1");
  // The flash ends by itself.
  ASSERT_TRUE(spinUntil([&] { return !_panel->tiles()[0]->isFired(); }, 3000));

  // Two in a row: only the second flashes.
  _peer.clear();
  QTest::mouseClick(_panel->tiles()[1], Qt::LeftButton);
  QTest::mouseClick(_panel->tiles()[2], Qt::LeftButton);
  // Compares what came since clear(): 7E FF from the hex command, then D0 96 0D, where Ж is
  // encoded as UTF-8 and #0D is an escape. The order has to be that of the clicks.
  ASSERT_TRUE(_peer.waitFor(QByteArray::fromHex("7EFF") + QByteArray::fromHex("D0960D")));
  // The panel keeps a single fired id, so firing m3 takes the flash away from m2.
  ASSERT_TRUE(spinUntil([&] { return _panel->firedId() == "m3"; }));
  EXPECT_FALSE(_panel->tiles()[1]->isFired());
  EXPECT_TRUE(_panel->tiles()[2]->isFired());
}

TEST_F(QuickCommandsTest, AFailingCommandReportsInANoticeAndDoesNotFlash) {
  startWith(Json::array({macroJson("bad", "Битый", "7EF", "hex"), macroJson("empty", "Пустая", "")}));
  // With the link up, a failure can come from the payload alone: "7EF" has three digits and the
  // other one is empty.
  connectLink();
  const struct {
    int index;
    QString notice;
  } cases[] = {
      {0, QStringLiteral("«Битый»: Нечётное число HEX-цифр (3)")},
      {1, QStringLiteral("«Пустая»: Команда «Пустая» пуста")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice.toStdString());
    QTest::mouseClick(_panel->tiles()[std::size_t(c.index)], Qt::LeftButton);
    FloatingNotice* notice = nullptr;
    // The text is part of the condition because the notice of the first case may still be on
    // screen during the second. The lookup is repeated on each poll for the same reason.
    ASSERT_TRUE(spinUntil([&] {
      notice = window()->findChild<FloatingNotice*>();
      return notice && notice->text() == c.notice;
    }));
    EXPECT_EQ(notice->tone(), ThemeFade::shared().theme().palette().error);
    EXPECT_TRUE(_panel->firedId().empty());
    EXPECT_FALSE(_panel->tiles()[std::size_t(c.index)]->isFired());
  }
  QTest::qWait(100);
  // Checked after both clicks: a broken payload must send nothing, not even the 7E that could be
  // read from "7EF".
  EXPECT_TRUE(_peer.received().isEmpty());
}

TEST_F(QuickCommandsTest, DraggingAHeldTileReordersTheCommands) {
  startWith(Json::array({macroJson("m1", "Один", "1"), macroJson("m2", "Два", "2"), macroJson("m3", "Три", "3")}));
  // With the link up, a drop mistaken for a click would send bytes, and the check on the peer
  // below would see them.
  connectLink();
  // m1 is let go below the middle of the last item, so it lands after it and the other two move
  // up: m2, m3, m1.
  test::dragItem(_panel->list(), 0, 2);
  const std::vector<std::string> moved{"m2", "m3", "m1"};
  EXPECT_EQ(shownIds(), moved);
  EXPECT_EQ(sessionIds(), moved);
  EXPECT_EQ(savedIds(), moved);
  // The drop did not fire the dragged command.
  QTest::qWait(100);
  EXPECT_TRUE(_peer.received().isEmpty());
  // And back up: the last one to the top.
  test::dragItem(_panel->list(), 2, 0);
  // The second drag takes m1 from the last place to the first, which restores the starting order.
  EXPECT_EQ(sessionIds(), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(savedIds(), (std::vector<std::string>{"m1", "m2", "m3"}));
}

// The order of the cases matters: the refusal comes first and leaves m2 in place, so the second
// case still has it to delete.
TEST_F(QuickCommandsTest, DeletingAsksFirstAndOnlyTheDeleteButtonRemoves) {
  startWith(Json::array({macroJson("m1", "Один", "1"), macroJson("m2", "Два", "2")}));
  const struct {
    const char* button;
    std::vector<std::string> left;
  } cases[] = {
      {"confirmDeleteKeep", {"m1", "m2"}},
      {"confirmDeleteYes", {"m1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Called through click() instead of the mouse, because this button is hidden until its tile is
    // hovered or focused.
    _panel->tile("m2")->deleteButton()->click();
    auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("confirmDelete"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("confirmDeleteTitle"))->text(),
              QStringLiteral("Удалить команду?"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("confirmDeleteText"))->text(),
              QStringLiteral("«Два» будет удалена из этой сессии."));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("confirmDeleteKeep"))->text(), QStringLiteral("Отмена"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromUtf8(c.button)), Qt::LeftButton);
    // The answer reaches the panel on the next turn of the event loop.
    QTest::qWait(50);
    // After a refusal this is true from the start, so it is the pause above that gives a wrong
    // removal time to show.
    ASSERT_TRUE(spinUntil([&] { return shownIds() == c.left; }));
    EXPECT_FALSE(test::findTopLevel(QStringLiteral("confirmDelete")));
    EXPECT_EQ(savedIds(), c.left);
  }
}

}  // namespace
}  // namespace quorl

namespace quorl {
namespace {

// The edit and delete buttons show over a hovered tile only: from the keyboard they come with
// the tile's focus, and while hidden the Tab key passes them by.
TEST_F(QuickCommandsTest, HiddenTileActionsAreReachedThroughTheFocusedTile) {
  startWith(Json::array({macroJson("m1", "Один", "1"), macroJson("m2", "Два", "2")}));
  window()->activateWindow();
  // Qt reports no focus widget for an inactive window, so the focus checks below depend on this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  QuickCommandTile* first = _panel->tile("m1");
  QuickCommandTile* second = _panel->tile("m2");
  // A widget that is not yet visible cannot take the focus.
  ASSERT_TRUE(spinUntil([&] { return first->isVisible() && second->isVisible(); }));
  // True when both buttons of the tile accept the Tab key. The focus policy is tested as a bit,
  // since the stronger policies contain TabFocus too.
  const auto reachable = [](QuickCommandTile* tile) {
    return (tile->editButton()->focusPolicy() & Qt::TabFocus) && (tile->deleteButton()->focusPolicy() & Qt::TabFocus);
  };
  EXPECT_FALSE(reachable(first));
  EXPECT_FALSE(reachable(second));

  first->setFocus(Qt::TabFocusReason);
  // The focus has to open the buttons to the Tab key by itself; the mouse is not over the tile
  // here.
  ASSERT_TRUE(spinUntil([&] { return reachable(first); }));
  EXPECT_FALSE(reachable(second));
  // Tab: the tile's own actions next, then the next tile, whose actions come with it.
  QTest::keyClick(first, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first->editButton());
  // Each Tab goes to whichever widget has the focus now, as the previous one has moved it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first->deleteButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), second);
  // Waited for because the first tile may withdraw its buttons a little after the focus has moved
  // on.
  ASSERT_TRUE(spinUntil([&] { return reachable(second) && !reachable(first); }));
}

}  // namespace
}  // namespace quorl
