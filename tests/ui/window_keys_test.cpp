// The window's keys and the tab strip, driven with Qt Test keys and the mouse on the real window:
// switching, moving and closing tabs, clearing, zooming, finding, full screen and quitting; the
// tabs from the keyboard, dragged, scrolled by the wheel and kept in view.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "screens/find_bar.h"
#include "screens/send_input.h"
#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/terminal_view.h"
#include "screens/top_bar.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::spinUntil;

class WindowKeysTest : public test::WindowFixture {
 protected:
  // The window at 1280×720 with `count` sessions of `kind`, the last one active, and the window active.
  void startWith(int count, SessionKind kind = SessionKind::serial) {
    start(false);
    for (int i = 0; i < count; ++i) {
      SessionController* session = sessions().addSession(kind);
      session->setTitle("Вкладка " + std::to_string(i + 1));
    }
    window()->resize(1280, 720);
    _shell->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_EQ(tabs().size(), std::size_t(count));
    ASSERT_TRUE(spinUntil([&] { return tabs().back()->isVisible(); }));
  }

  SessionTabs* strip() { return window()->topBar()->tabs(); }
  const std::vector<SessionTab*>& tabs() { return strip()->tabs(); }
  // The keys go where the user's keys go: to the widget with the focus.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    QTest::keyClick(target, key, modifiers);
    QCoreApplication::processEvents();
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& session : sessions().state().sessions) out.push_back(session->title());
    return out;
  }
  // The offscreen platform does not give the window back its activation after a popup or a
  // dialog closes, as a window manager does.
  void reactivate() {
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  }
  int activeIndex() { return sessions().state().activeIndex; }
  // The active tab lies wholly inside the strip's visible part.
  bool activeTabInView() {
    SessionTab* tab = tabs()[std::size_t(activeIndex())];
    const QRect shown(tab->mapTo(strip()->viewport(), QPoint(0, 0)), tab->size());
    return strip()->viewport()->rect().contains(shown);
  }
};

TEST_F(WindowKeysTest, FocusStartsInTheSendBarAndTabKeysSwitchAndMoveTabs) {
  startWith(3);
  // Without a link the send bar takes no input yet: the focus starts in the output.
  ASSERT_TRUE(spinUntil([] { return qobject_cast<TerminalView*>(QApplication::focusWidget()) != nullptr; }));
  ASSERT_EQ(activeIndex(), 2);

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int active;
  };
  // From the last tab: around the end and back, by both pairs of keys.
  const Step steps[] = {{Qt::Key_Tab, Qt::ControlModifier, 0},
                        {Qt::Key_PageDown, Qt::ControlModifier, 1},
                        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
                        {Qt::Key_PageUp, Qt::ControlModifier, 2}};
  for (const Step& step : steps) {
    press(step.key, step.modifiers);
    EXPECT_EQ(activeIndex(), step.active) << QKeySequence(step.key | step.modifiers).toString().toStdString();
    // The focus went with the panels of the session left: it starts over in the new one.
    auto* focus = qobject_cast<TerminalView*>(QApplication::focusWidget());
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->session(), sessions().state().active());
  }

  // Moving the active tab keeps it active and stops at the ends.
  press(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Вкладка 1", "Вкладка 3", "Вкладка 2"}));
  EXPECT_EQ(activeIndex(), 1);
  press(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
  press(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Вкладка 3", "Вкладка 1", "Вкладка 2"}));
  EXPECT_EQ(activeIndex(), 0);
  press(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Вкладка 1", "Вкладка 3", "Вкладка 2"}));
  // The order on the strip is the order of the list, and it is what is saved.
  EXPECT_EQ(tabs()[0]->session()->title(), "Вкладка 1");
  EXPECT_EQ(tabs()[1]->session()->title(), "Вкладка 3");
  const Json saved = flushedDocument();
  ASSERT_EQ(saved["sessions"].size(), 3u);
  EXPECT_EQ(saved["sessions"][1]["title"], "Вкладка 3");
}

TEST_F(WindowKeysTest, NewCloseZoomFindAndFullScreenKeys) {
  startWith(1);
  SessionController* session = sessions().state().active();

  // Ctrl+T: the add menu, its first item current so that Return takes it.
  press(Qt::Key_T, Qt::ControlModifier);
  auto* menu = test::waitForTopLevel<QMenu>(QStringLiteral("addMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->activeAction(), nullptr);
  EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("COM-порт"));
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return sessions().state().sessions.size() == 2; }));
  EXPECT_EQ(sessions().state().active()->connection().kind(), SessionKind::tcpClient);
  reactivate();

  // Ctrl+W asks first; "Нет" keeps the tab.
  press(Qt::Key_W, Qt::ControlModifier);
  auto* confirm = test::waitForTopLevel<QDialog>(QStringLiteral("confirmClose"));
  ASSERT_NE(confirm, nullptr);
  confirm->reject();
  QCoreApplication::processEvents();
  EXPECT_EQ(sessions().state().sessions.size(), 2u);
  reactivate();
  press(Qt::Key_W, Qt::ControlModifier);
  confirm = test::waitForTopLevel<QDialog>(QStringLiteral("confirmClose"));
  ASSERT_NE(confirm, nullptr);
  confirm->accept();
  ASSERT_TRUE(spinUntil([&] { return sessions().state().sessions.size() == 1; }));
  ASSERT_EQ(sessions().state().active(), session);
  reactivate();

  // Zoom: a step each way, back to the usual size, and no further than the largest.
  const double usual = DisplaySettings{}.fontSize;
  struct Zoom {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double size;
  };
  const Zoom zooms[] = {{Qt::Key_Equal, Qt::ControlModifier, usual + 1},
                        {Qt::Key_Plus, Qt::ControlModifier, usual + 2},
                        {Qt::Key_Minus, Qt::ControlModifier, usual + 1},
                        {Qt::Key_0, Qt::ControlModifier, usual}};
  for (const Zoom& zoom : zooms) {
    press(zoom.key, zoom.modifiers);
    EXPECT_EQ(session->display().fontSize, zoom.size) << QKeySequence(zoom.key | zoom.modifiers).toString().toStdString();
  }
  for (int i = 0; i < 30; ++i) press(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(session->display().fontSize, 22);

  // F3 opens the find bar when it is closed.
  auto* find = window()->findChild<FindBar*>();
  ASSERT_NE(find, nullptr);
  EXPECT_FALSE(find->isOpen());
  press(Qt::Key_F3);
  EXPECT_TRUE(find->isOpen());
  find->close();

  press(Qt::Key_F11);
  EXPECT_TRUE(window()->windowState() & Qt::WindowFullScreen);
  press(Qt::Key_F11);
  EXPECT_FALSE(window()->windowState() & Qt::WindowFullScreen);
}

TEST_F(WindowKeysTest, ClearOutputAndQuitGoThroughTheirRequests) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  startWith(2, SessionKind::tcpClient);
  SessionController* session = sessions().state().active();
  TcpClientConfig config = *session->connection().as<TcpClientConfig>();
  config.host = "127.0.0.1";
  config.port = server.serverPort();
  session->updateConnection(config);
  session->openLink();
  ASSERT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  peer->write("eins\nzwei\n");
  ASSERT_TRUE(spinUntil([&] { return session->buffer().rowCount() >= 2; }));

  // Back to this session from the other: with a link, the focus starts in its send bar.
  press(Qt::Key_Tab, Qt::ControlModifier);
  press(Qt::Key_Tab, Qt::ControlModifier);
  ASSERT_EQ(sessions().state().active(), session);
  auto* input = qobject_cast<SendInput*>(QApplication::focusWidget());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->window(), window());

  press(Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(session->buffer().rowCount(), 0u);

  // Ctrl+Q is the window's close: the guard saves, then the window goes.
  QSignalSpy finished(_shell->guard(), &WindowStateGuard::exitFinished);
  press(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
  ASSERT_TRUE(spinUntil([&] { return !window()->isVisible(); }));
}

TEST_F(WindowKeysTest, TabsFromTheKeyboard) {
  startWith(3);
  SessionTab* active = tabs()[2];
  // One focus stop for the strip: the active tab. Hidden close buttons are none.
  EXPECT_TRUE(active->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(tabs()[0]->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(tabs()[0]->closeButton()->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(active->closeButton()->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(tabs()[0]->closeButton()->accessibleName(), QStringLiteral("Закрыть «Вкладка 1»"));

  active->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), active);
  struct Step {
    Qt::Key key;
    int active;
  };
  const Step steps[] = {{Qt::Key_Right, 0}, {Qt::Key_Left, 2}, {Qt::Key_Home, 0}, {Qt::Key_End, 2}, {Qt::Key_Left, 1}};
  for (const Step& step : steps) {
    press(step.key);
    EXPECT_EQ(activeIndex(), step.active) << QKeySequence(step.key).toString().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), tabs()[std::size_t(step.active)]);
  }

  // Menu and Shift+F10 open the tab menu with its first item current.
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                       std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    press(key, modifiers);
    auto* menu = test::waitForTopLevel<QMenu>(QStringLiteral("tabMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("Переименовать"));
    menu->close();
    QCoreApplication::processEvents();
  }
}

TEST_F(WindowKeysTest, ATabDraggedAlongTheStripMovesItsSession) {
  startWith(3);
  SessionTab* dragged = tabs()[0];
  const QPoint start = dragged->rect().center();
  QTest::mousePress(dragged, Qt::LeftButton, Qt::NoModifier, start);
  // Moves with the button held, as the window system sends them, to the third tab's middle.
  const QPoint target = dragged->mapFromGlobal(tabs()[2]->mapToGlobal(tabs()[2]->rect().center())) + QPoint(10, 0);
  for (int step = 1; step <= 6; ++step) {
    const QPoint at = start + (target - start) * step / 6;
    QMouseEvent move(QEvent::MouseMove, at, dragged->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dragged, &move);
    QCoreApplication::processEvents();
  }
  QTest::mouseRelease(dragged, Qt::LeftButton, Qt::NoModifier, dragged->mapFromGlobal(tabs()[2]->mapToGlobal(QPoint())));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Вкладка 2", "Вкладка 3", "Вкладка 1"}));
  // The same tab lives on (a drag in progress is not cut short) and is the active one.
  EXPECT_EQ(tabs()[2], dragged);
  EXPECT_EQ(activeIndex(), 2);
  EXPECT_EQ(flushedDocument()["sessions"][2]["title"], "Вкладка 1");
}

TEST_F(WindowKeysTest, TheStripScrollsByTheWheelAndKeepsTheActiveTabInView) {
  // At 1280 px three tabs fit; the fourth, just opened, is shown whole, not as a sliver.
  startWith(3);
  sessions().addSession(SessionKind::tcpClient);
  ASSERT_TRUE(spinUntil([&] { return tabs().size() == 4; }));
  QTest::qWait(50);
  EXPECT_TRUE(activeTabInView());
  for (int i = 0; i < 4; ++i) sessions().addSession(SessionKind::serial);
  ASSERT_TRUE(spinUntil([&] { return tabs().size() == 8; }));
  QTest::qWait(50);
  EXPECT_TRUE(activeTabInView());
  QScrollBar* bar = strip()->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  ASSERT_GT(bar->value(), 0);

  // The wheel scrolls the strip back, and forth again. (Sent to the strip's viewport: the
  // window system's wheel over a tab reaches it there, the tab takes none.)
  QWidget* viewport = strip()->viewport();
  const auto wheel = [&](int delta) {
    const QPoint at = viewport->rect().center();
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
  };
  const int end = bar->value();
  wheel(120);
  EXPECT_LT(bar->value(), end);
  const int back = bar->value();
  wheel(-120);
  EXPECT_GT(bar->value(), back);

  // Choosing the first tab scrolls it into view.
  sessions().setActive(0);
  ASSERT_TRUE(spinUntil([&] { return activeTabInView(); }));
}

}  // namespace
}  // namespace quorl
