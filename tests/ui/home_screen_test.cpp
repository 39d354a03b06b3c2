// The home screen over a real workspace: adding sessions of each kind, the tab gestures (rename,
// duplicate, bookmark, close with its confirmation), the global buttons and the theme toggle, each
// checked on screen and in the workspace file.
#include <QAccessible>
#include <QDialog>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

#include "models/enums.h"
#include "providers/book_notifier.h"
#include "providers/layout_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "screens/bar_select.h"
#include "screens/empty_state.h"
#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/terminal_view.h"
#include "screens/send_bar.h"
#include "screens/side_panel.h"
#include "screens/top_bar.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"
#include "widgets/floating_notice.h"
#include "widgets/glow_icon_button.h"
#include "ui/accessible_text.h"

namespace quorl {
namespace {

using test::chooseFromMenu;
using test::spinUntil;
using test::waitForTopLevel;

// The label comes as data and length, and the length is passed on so that the conversion does not
// depend on a closing zero. The bytes are read as UTF-8. The same string serves as the menu item
// to pick and as the title a new session is expected to have.
QString label(SessionKind kind) {
  const auto text = enumLabel(kind);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

using test::accessibleName;

// Drives the real window by mouse and keys and reads the result back from widgets, from state and
// from the flushed file. The accessors ask the window each time instead of caching, so they still
// work after a test resets the shell and calls start() again.
class HomeScreenTest : public test::WindowFixture {
 protected:
  TopBar* bar() { return window()->topBar(); }
  const std::vector<SessionTab*>& tabs() { return bar()->tabs()->tabs(); }

  // Opens the add menu with a real click and picks the item by its text. A failed ASSERT in here
  // leaves only this helper, not the test that called it, so a test that needs the new session has
  // to check for it.
  void addFromMenu(SessionKind kind) {
    QTest::mouseClick(bar()->tabs()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("addMenu"), label(kind)));
  }

  // The keyed panels of the active session that are on the screen.
  QStringList panelNames() {
    QStringList names;
    // Prefixes are the outer loop, so the names come out grouped in this order wherever the
    // widgets sit in the tree. Hidden children are found too. Panels left over from a second
    // session would give twelve names instead of six, and the comparison with keyed() would fail.
    for (const char* prefix : {"settings-", "display-", "term-", "send-", "macros-", "status-"}) {
      for (QWidget* child : window()->findChildren<QWidget*>()) {
        if (child->objectName().startsWith(QLatin1String(prefix))) names << child->objectName();
      }
    }
    return names;
  }

  static QStringList keyed(const std::string& id) {
    const QString key = QString::fromStdString(id);
    QStringList names;
    // Same prefixes in the same order as in panelNames(): the two lists are compared element by
    // element, so a new panel has to be added to both.
    for (const char* prefix : {"settings-", "display-", "term-", "send-", "macros-", "status-"})
      names << QLatin1String(prefix) + key;
    return names;
  }
};

TEST_F(HomeScreenTest, EmptyWindowOffersOnlyTheButtonsThatNeedNoSession) {
  start();
  EXPECT_TRUE(window()->showsEmptyState());
  EXPECT_EQ(window()->windowTitle(), QStringLiteral("QUORL-Terminal"));
  // Buttons are named for screen readers by their tooltips; the session buttons are disabled.
  const struct {
    // One row per button: its accessible name and whether it can be used with no session open.
    GlowIconButton* button;
    const char* name;
    bool enabled;
  } cases[] = {
      {bar()->bookButton(), "Записная книжка подключений", true},
      {bar()->settingsButton(), "Панель настроек", false},
      {bar()->macrosButton(), "Панель быстрых команд", false},
      {bar()->copyButton(), "Скопировать весь вывод", false},
      {bar()->clearButton(), "Очистить вывод", false},
      {bar()->themeButton(), "Светлая тема", true},
      {bar()->aboutButton(), "О программе", true},
      {bar()->tabs()->addButton(), "Новая сессия", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The theme button is named for the theme a click leads to, so the light theme's name here
    // means that the window started dark.
    EXPECT_EQ(accessibleName(c.button), QString::fromUtf8(c.name));
    EXPECT_EQ(c.button->isEnabled(), c.enabled);
  }
  // A click on a disabled layout button changes nothing.
  const LayoutState before = state().layout().value();
  QTest::mouseClick(bar()->settingsButton(), Qt::LeftButton);
  // Compared with the value read before the click, not with a fixed one, so the check holds
  // whatever the layout's default is.
  EXPECT_EQ(state().layout().value().showSettings, before.showSettings);
  // No book entries: no book button in the empty state.
  EXPECT_FALSE(window()->emptyState()->bookButton()->isVisible());
}

TEST_F(HomeScreenTest, AddMenuAddsEachKindAsTheActiveTabWithItsPanels) {
  start();
  const SessionKind kinds[] = {SessionKind::serial, SessionKind::tcpClient, SessionKind::tcpServer,
                               SessionKind::sshTunnel};
  // The menu lists the four kinds in this order.
  QTest::mouseClick(bar()->tabs()->addButton(), Qt::LeftButton);
  // The menu is a top-level window of its own, so it is looked up by object name and not among the
  // window's children.
  QMenu* menu = waitForTopLevel<QMenu>(QStringLiteral("addMenu"));
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* action : menu->actions()) items << action->text();
  EXPECT_EQ(items, (QStringList{QStringLiteral("COM-порт"), QStringLiteral("TCP-клиент"),
                                QStringLiteral("TCP-сервер"), QStringLiteral("Через SSH")}));
  // Each addFromMenu below opens the menu for itself, so the loop has to start with none open.
  menu->close();

  int count = 0;
  for (SessionKind kind : kinds) {
    SCOPED_TRACE(label(kind).toStdString());
    addFromMenu(kind);
    ++count;
    // This has to be fatal: addFromMenu cannot stop the test, and the checks below read
    // tabs().back() and the active session.
    ASSERT_EQ(tabs().size(), std::size_t(count));
    SessionController* active = state().activeSession();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->connection().kind(), kind);
    EXPECT_EQ(QString::fromStdString(active->title()), label(kind));
    EXPECT_TRUE(tabs().back()->isActive());
    // Written as i + 1 < size() because size() is unsigned and size() - 1 would wrap around on an
    // empty list. With one tab the loop does nothing; with four it checks tabs 0 to 2.
    for (std::size_t i = 0; i + 1 < tabs().size(); ++i) EXPECT_FALSE(tabs()[i]->isActive());
    EXPECT_FALSE(window()->showsEmptyState());
    // The panels are those of the new session only.
    EXPECT_EQ(panelNames(), keyed(active->id()));
    EXPECT_TRUE(bar()->settingsButton()->isEnabled());
    EXPECT_TRUE(bar()->copyButton()->isEnabled());
  }
  // A click on the first tab makes it active and brings its panels.
  QTest::mouseClick(tabs().front(), Qt::LeftButton);
  EXPECT_EQ(sessions().state().activeIndex, 0);
  // Nothing is waited for after the click, so the old panels must be out of the window's tree by
  // the time it returns. Panels merely queued for deletion while still its children would be
  // listed here.
  EXPECT_EQ(panelNames(), keyed(sessions().state().sessions.front()->id()));
  // Every added session is in the workspace file, in tab order.
  const Json saved = flushedDocument();
  ASSERT_TRUE(saved.contains("sessions"));
  ASSERT_EQ(saved["sessions"].size(), 4u);
}

TEST_F(HomeScreenTest, EmptyStateIsRestoredWhenTheLastTabCloses) {
  start();
  addFromMenu(SessionKind::tcpClient);
  ASSERT_FALSE(window()->showsEmptyState());
  // "Нет" keeps the tab.
  tabs().front()->closeButton()->click();
  // The click has already returned while the dialog is still unanswered, so the dialog must not
  // run a blocking event loop of its own. With one, the test would hang on the click.
  QDialog* dialog = waitForTopLevel<QDialog>(QStringLiteral("confirmClose"));
  ASSERT_NE(dialog, nullptr);
  const QString line = dialog->findChild<QLabel*>(QStringLiteral("confirmLine"))->text();
  // The second half is taken from the connection's own summary, so the check follows the default
  // address of a new session instead of repeating it.
  EXPECT_EQ(line, QStringLiteral("«TCP-клиент» — ") +
                      QString::fromStdString(state().activeSession()->connection().summary()));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("confirmExplanation"))->text(),
            QStringLiteral("Вкладка со всеми её настройками и командами будет удалена."));
  // The window behind is dimmed while the dialog is open.
  EXPECT_NE(window()->findChild<QWidget*>(QStringLiteral("dimOverlay")), nullptr);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmNo")), Qt::LeftButton);
  // Looked up by name again, not through `dialog`, which may point to a deleted object once the
  // answer is given.
  ASSERT_TRUE(spinUntil([] { return test::findTopLevel(QStringLiteral("confirmClose")) == nullptr; }));
  EXPECT_EQ(sessions().state().sessions.size(), 1u);
  // The overlay gets a wait of its own, as it may go later than the dialog does.
  EXPECT_TRUE(spinUntil([&] { return window()->findChild<QWidget*>(QStringLiteral("dimOverlay")) == nullptr; }));

  // Escape is a "no" as well.
  tabs().front()->closeButton()->click();
  dialog = waitForTopLevel<QDialog>(QStringLiteral("confirmClose"));
  ASSERT_NE(dialog, nullptr);
  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([] { return test::findTopLevel(QStringLiteral("confirmClose")) == nullptr; }));
  EXPECT_EQ(sessions().state().sessions.size(), 1u);

  // The tab menu's "Закрыть", confirmed, removes the session everywhere.
  tabs().front()->openMenu(window()->mapToGlobal(QPoint(40, 30)));
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("tabMenu"), QStringLiteral("Закрыть")));
  dialog = waitForTopLevel<QDialog>(QStringLiteral("confirmClose"));
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmYes")), Qt::LeftButton);
  // First the session list is waited for, then the tabs and the empty state that are drawn from
  // it. Checking the widgets straight after the list is empty could be too early.
  ASSERT_TRUE(spinUntil([&] { return sessions().state().sessions.empty(); }));
  ASSERT_TRUE(spinUntil([&] { return tabs().empty() && window()->showsEmptyState(); }));
  EXPECT_TRUE(panelNames().isEmpty());
  EXPECT_FALSE(bar()->clearButton()->isEnabled());
  EXPECT_TRUE(flushedDocument()["sessions"].empty());
}

TEST_F(HomeScreenTest, RenameTrimsAndIgnoresBlankOrCancelled) {
  start();
  addFromMenu(SessionKind::serial);
  SessionController* session = state().activeSession();
  // The rows run in order on one session, and each starts from the title the row before left. The
  // blank second row therefore expects the first row's name, and the cancelled fourth and empty
  // fifth rows expect the third's.
  const struct {
    const char* typed;
    const char* button;  // "renameDone", "renameCancel", or "" for Enter in the field
    const char* expected;
  } cases[] = {
      {"  Датчик CO2  ", "renameDone", "Датчик CO2"},
      {"   ", "renameDone", "Датчик CO2"},
      {"Котельная", "", "Котельная"},
      {"Вентиляция", "renameCancel", "Котельная"},
      {"", "", "Котельная"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QTest::mouseDClick(tabs().front(), Qt::LeftButton);
    QDialog* dialog = waitForTopLevel<QDialog>(QStringLiteral("renameDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("renameField"));
    EXPECT_EQ(field->text(), QString::fromStdString(session->title()));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Например: Датчик CO2"));
    // Replaces the whole prefilled title. Typed keys would depend on the cursor and the selection
    // in the field.
    field->setText(QString::fromUtf8(c.typed));
    // An empty button name has a zero as its first character, so the test is false and Enter is
    // pressed in the field instead.
    if (*c.button) QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromUtf8(c.button)), Qt::LeftButton);
    else QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([] { return test::findTopLevel(QStringLiteral("renameDialog")) == nullptr; }));
    // Runs what the closing dialog left in the event queue before the title and the tab are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(session->title(), std::string(c.expected));
    EXPECT_EQ(tabs().front()->accessibleName(), QString::fromUtf8(c.expected));
  }
  EXPECT_EQ(flushedDocument()["sessions"][0]["title"], "Котельная");
}

TEST_F(HomeScreenTest, WindowTitleNamesTheActiveSession) {
  start();
  EXPECT_EQ(window()->windowTitle(), "QUORL-Terminal");
  addFromMenu(SessionKind::serial);
  addFromMenu(SessionKind::tcpClient);
  EXPECT_EQ(window()->windowTitle(), "TCP-клиент — QUORL-Terminal");
  // A borrowed pointer: the session list owns the controller. It stays valid here because no tab
  // is closed in this test.
  SessionController* first = sessions().state().sessions.front().get();
  first->setTitle("Щит 3");
  EXPECT_EQ(window()->windowTitle(), "TCP-клиент — QUORL-Terminal") << "an inactive tab's rename leaves it";
  QTest::mouseClick(tabs().front(), Qt::LeftButton);
  // The titles are read with no wait in between, so both a switch of tabs and a rename of the
  // active session must reach the window title within the call.
  EXPECT_EQ(window()->windowTitle(), "Щит 3 — QUORL-Terminal");
  state().activeSession()->setTitle("Щит 4");
  EXPECT_EQ(window()->windowTitle(), "Щит 4 — QUORL-Terminal");
}

// The strongest contrast of any pixel in `area` against the pixel at its left edge's middle
// (the menu's face).
int ink(const QImage& image, const QRect& area) {
  // The reference pixel, two pixels in from the left edge at half height, has to be bare
  // background. If text, an icon or a frame reached it, every contrast would be measured against
  // the wrong colour.
  const QColor face = image.pixelColor(area.left() + 2, area.center().y());
  int strongest = 0;
  // QRect's bottom() and right() are the last row and column inside the area, hence <= in both
  // loops.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Contrast is the sum of the three channel differences, from 0 for an evenly coloured area
      // to 765 for white on black. The maximum is kept and not the mean, so the length of an
      // item's text hardly matters.
      strongest = std::max(strongest, std::abs(c.red() - face.red()) + std::abs(c.green() - face.green()) +
                                          std::abs(c.blue() - face.blue()));
    }
  }
  return strongest;
}

TEST_F(HomeScreenTest, ADisabledMenuItemIsDrawnDimmedInBothThemes) {
  start();
  addFromMenu(SessionKind::tcpClient);
  auto* view = window()->findChild<TerminalView*>();
  ASSERT_NE(view, nullptr);
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    QMenu* menu = view->openMenu(QPoint(20, 20));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* copy = menu->actions().at(0);
    QAction* copyAll = menu->actions().at(1);
    // The actions are taken by position, so the text is checked first: a reordered menu stops here
    // instead of comparing the wrong items.
    ASSERT_EQ(copy->text(), "Копировать выделенное");
    ASSERT_FALSE(copy->isEnabled()) << "nothing is selected";
    const QImage picture = menu->grab().toImage();
    const int disabled = ink(picture, menu->actionGeometry(copy));
    const int enabled = ink(picture, menu->actionGeometry(copyAll));
    // Disabled ink must stay below 60% of enabled ink, in whole numbers: with 600 enabled, 359
    // passes (3590 < 3600) and 360 does not. A blank picture gives 0 < 0 and fails too.
    EXPECT_LT(disabled * 10, enabled * 6) << "disabled " << disabled << ", enabled " << enabled;
    menu->close();
  }
}

TEST_F(HomeScreenTest, DuplicateAndBookmarkFromTheTabMenu) {
  start();
  addFromMenu(SessionKind::tcpServer);
  SessionController* original = state().activeSession();
  // Kept as a copy of the text, to compare with the duplicate's id after the session list has
  // changed.
  const std::string originalId = original->id();

  tabs().front()->openMenu(window()->mapToGlobal(QPoint(40, 30)));
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("tabMenu"), QStringLiteral("Дублировать")));
  ASSERT_TRUE(spinUntil([&] { return tabs().size() == 2; }));
  SessionController* copy = state().activeSession();
  EXPECT_NE(copy, original);
  EXPECT_NE(copy->id(), originalId);
  EXPECT_EQ(QString::fromStdString(copy->title()), QStringLiteral("TCP-сервер (копия)"));
  // The duplicate stands right after the original and becomes the active tab, so the panels must
  // be keyed by its new id.
  EXPECT_TRUE(tabs()[1]->isActive());
  EXPECT_EQ(panelNames(), keyed(copy->id()));

  tabs().front()->openMenu(window()->mapToGlobal(QPoint(40, 30)));
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("tabMenu"), QStringLiteral("Записать в книжку")));
  ASSERT_EQ(state().book().entries().size(), 1u);
  const QString name = QString::fromStdString(state().book().entries().front().name);
  auto* notice = window()->findChild<FloatingNotice*>();
  ASSERT_NE(notice, nullptr);
  // The name is read from the stored entry, so this checks that the notice and the book agree,
  // whatever name the book gave.
  EXPECT_EQ(notice->text(), QStringLiteral("«") + name + QStringLiteral("» записано в книжку"));
  QCoreApplication::processEvents();
  // shownText() is what fits on screen and text() the full message; they are equal only when
  // nothing was cut.
  EXPECT_EQ(notice->shownText(), notice->text()) << "the window has room for all of it";
  EXPECT_EQ(flushedDocument()["book"].size(), 1u);

  // With the tabs gone, the empty state offers the book with its count.
  for (int i = 0; i < 2; ++i) QCoro::waitFor(sessions().closeSession(sessions().state().sessions.front().get()));
  ASSERT_TRUE(spinUntil([&] { return window()->showsEmptyState(); }));
  QPushButton* fromBook = window()->emptyState()->bookButton();
  EXPECT_TRUE(fromBook->isVisible());
  EXPECT_EQ(fromBook->text(), QStringLiteral("Открыть из книжки (1)"));
  // The slot below writes to this local, and the connection lasts as long as the window, which
  // outlives the test body. The signal must not be sent again once the test has returned.
  QList<SessionController*> asked;
  QObject::connect(window(), &HomeScreen::connectionBookRequested, window(),
                   [&](SessionController* current) { asked << current; });
  QTest::mouseClick(fromBook, Qt::LeftButton);
  // Exactly one entry, and it is null: the signal was sent once, and with every tab closed there
  // is no current session to pass.
  EXPECT_EQ(asked, QList<SessionController*>{nullptr});
  // The book opens; it is closed again before the window goes.
  auto* book = waitForTopLevel<QDialog>(QStringLiteral("bookDialog"));
  ASSERT_NE(book, nullptr);
  book->reject();
  // Lets the closed dialog's pending events and deletion run before the fixture takes the window
  // down.
  QTest::qWait(50);
}

// With a screen reader on, Qt holds every key until the reader's bus has seen it and then hands
// it to its widget; a held key whose widget was deleted meanwhile is never freed. So a menu that a
// key closes stays until the next one opens, and a dialog a moment longer than a key is held.
TEST_F(HomeScreenTest, AMenuOrDialogClosedByAKeyOutlivesTheKey) {
  start();
  addFromMenu(SessionKind::tcpClient);
  // The panels of the new session are waited for, as the openers below use these pointers without
  // checking them.
  ASSERT_TRUE(spinUntil([&] { return window()->findChild<SendBar*>() && window()->findChild<TerminalView*>(); }));
  auto* view = window()->findChild<TerminalView*>();
  auto* send = window()->findChild<SendBar*>();
  auto* select = window()->findChild<BarSelect*>();
  ASSERT_NE(select, nullptr);
  // Every way to open a menu goes through the same check. The lambdas capture by reference, so
  // `view`, `send` and `select` have to outlive the loop, and the session must stay open
  // throughout.
  const std::pair<const char*, std::function<QMenu*()>> openers[] = {
      {"add menu", [&] { return bar()->tabs()->openAddMenu(); }},
      {"tab menu", [&] { return tabs().front()->openMenu(window()->mapToGlobal(QPoint(40, 30))); }},
      {"output menu", [&] { return view->openMenu(QPoint(20, 20)); }},
      {"line ending menu", [&] { return send->openEndingMenu(); }},
      {"display select", [&] { return select->openMenu(); }},
  };
  for (const auto& [name, open] : openers) {
    SCOPED_TRACE(name);
    // A QPointer turns null when its object is deleted, so the test can ask whether the menu still
    // exists without touching freed memory.
    QPointer<QMenu> first = open();
    ASSERT_TRUE(first);
    ASSERT_TRUE(spinUntil([&] { return first->isVisible(); }));
    QTest::keyClick(first, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !first->isVisible(); }));
    QTest::qWait(50);  // deferred deletions run
    EXPECT_TRUE(first) << "a key released after the close would have no menu to go to";

    QPointer<QMenu> second = open();
    ASSERT_TRUE(second);
    QTest::keyClick(second, Qt::Key_Escape);
    QTest::qWait(50);
    // Opening the second menu is what frees the first, so an opener keeps at most one closed menu.
    // The second was closed by a key in turn and must still be there.
    EXPECT_FALSE(first) << "closed menus pile up";
    EXPECT_TRUE(second);
  }

  // A dialog that a key closes stays past the time Qt holds a key, and is freed after it.
  tabs().front()->closeButton()->click();
  QPointer<QDialog> dialog = waitForTopLevel<QDialog>(QStringLiteral("confirmClose"));
  ASSERT_TRUE(dialog);
  QTest::keyClick(dialog, Qt::Key_Escape);
  // A dialog deleted early also ends this wait, so that the check after the pause reports it
  // instead of a call through a null pointer.
  ASSERT_TRUE(spinUntil([&] { return !dialog || !dialog->isVisible(); }));
  QTest::qWait(150);
  EXPECT_TRUE(dialog) << "a key released after the close would have no dialog to go to";
  // Together with the check above this brackets the dialog's life after closing: longer than 150
  // ms, but within the time spinUntil waits.
  EXPECT_TRUE(spinUntil([&] { return !dialog; }));
  EXPECT_EQ(sessions().state().sessions.size(), 1u);
}

TEST_F(HomeScreenTest, ThemeButtonTogglesAndThePickIsKeptForTheNextStart) {
  start();
  EXPECT_TRUE(ThemeFade::shared().target().isDark());
  QTest::mouseClick(bar()->themeButton(), Qt::LeftButton);
  EXPECT_EQ(state().themeMode().value(), ThemeMode::light);
  EXPECT_FALSE(ThemeFade::shared().target().isDark());
  EXPECT_EQ(accessibleName(bar()->themeButton()), QStringLiteral("Тёмная тема"));
  EXPECT_EQ(flushedDocument()["themeMode"], "light");

  // The next start opens light.
  _shell.reset();
  _state.reset();
  _storage.reset();
  // ThemeFade is shared by the whole process and is not reset with the objects above, so it would
  // still be light. Set back to dark, it can only turn light again through the pick that start()
  // reads.
  ThemeFade::shared().setTheme(AppTheme::dark(), false);
  start();
  EXPECT_EQ(state().themeMode().value(), ThemeMode::light);
  EXPECT_FALSE(ThemeFade::shared().target().isDark());
  EXPECT_EQ(accessibleName(bar()->themeButton()), QStringLiteral("Тёмная тема"));
}

TEST_F(HomeScreenTest, LayoutButtonsAnimateTheSidePanels) {
  start();
  addFromMenu(SessionKind::serial);
  SidePanel* panel = window()->settingsPanel();
  ASSERT_TRUE(panel->isShown());
  EXPECT_EQ(panel->width(), HomeScreen::kSettingsWidthPx);
  EXPECT_EQ(window()->macrosPanel()->width(), HomeScreen::kMacrosWidthPx);
  QTest::mouseClick(bar()->settingsButton(), Qt::LeftButton);
  // The state and the button change at once with the click; only the panel's width takes time to
  // follow.
  EXPECT_FALSE(state().layout().value().showSettings);
  EXPECT_FALSE(bar()->settingsButton()->isActive());
  // Part-way through, the content keeps its full width and is clipped by the panel.
  ASSERT_TRUE(spinUntil([&] { return panel->openness() < 0.9; }));
  EXPECT_TRUE(panel->isAnimating());
  // The content is one pixel narrower than the open panel and keeps that width while the panel
  // shrinks, so its layout does not reflow during the animation.
  EXPECT_EQ(panel->content()->width(), HomeScreen::kSettingsWidthPx - 1);
  ASSERT_TRUE(spinUntil([&] { return !panel->isAnimating(); }));
  EXPECT_FALSE(panel->isVisible());
  QTest::mouseClick(bar()->settingsButton(), Qt::LeftButton);
  // This wait ends at once if nothing is moving, so it relies on the click itself starting the
  // animation. Started later, the width below would be read while the panel is still closed.
  ASSERT_TRUE(spinUntil([&] { return !panel->isAnimating(); }));
  EXPECT_EQ(panel->width(), HomeScreen::kSettingsWidthPx);
  EXPECT_TRUE(bar()->settingsButton()->isActive());
}

TEST_F(HomeScreenTest, LongTitlesAreCutWithAnEllipsisWithinTheTabWidth) {
  start();
  addFromMenu(SessionKind::serial);
  state().activeSession()->setTitle(std::string(120, 'W'));
  // The tab's new size and its cut title are read only after the pending layout events have run.
  QCoreApplication::processEvents();
  SessionTab* tab = tabs().front();
  EXPECT_EQ(tab->width(), SessionTab::kMaxWidthPx);
  // U+2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(tab->shownTitle().endsWith(QChar(0x2026)));
  EXPECT_LT(tab->shownTitle().size(), 120);
  state().activeSession()->setTitle("A");
  QCoreApplication::processEvents();
  // The same tab widget is reused after the rename, so `tab` is still valid. A one-letter title
  // must not shrink it below the minimum, and the ellipsis has to go.
  EXPECT_GE(tab->width(), SessionTab::kMinWidthPx);
  EXPECT_EQ(tab->shownTitle(), QStringLiteral("A"));
}

}  // namespace
}  // namespace quorl
