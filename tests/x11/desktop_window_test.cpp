// The window on a real X server without a compositor or window manager (Xvfb, as on openbox,
// VNC and remote-desktop sessions): what the screen shows around a dialog, the compositor's
// selection, the primary selection, and hover after a menu, which the offscreen platform cannot
// show.
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QCursor>
#include <QDialog>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "dialogs/confirm_dialog.h"
#include "services/instance_lock.h"
#include "dialogs/modal_frame.h"
#include "providers/sessions_notifier.h"
#include "screens/display_bar.h"
#include "screens/protocol_legend.h"
#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/terminal_view.h"
#include "screens/top_bar.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"
#include "providers/theme_mode_notifier.h"
#include "theme/system_color_scheme.h"
#include "widgets/compositor.h"
#include "widgets/frame_clock.h"
#include "widgets/glow_icon_button.h"

namespace quorl {

// The desktop portal's settings on the session bus, as a desktop offers them.
class FakePortalSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  uint colorScheme = 0;

 public Q_SLOTS:
  QDBusVariant Read(const QString& group, const QString& key) {
    ++reads;
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(QString()));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(colorScheme))));  // wrapped twice, as it is
  }

 Q_SIGNALS:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 public:
  int reads = 0;
};

namespace {

using test::spinUntil;

xcb_connection_t* x11() {
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return native ? native->connection() : nullptr;
}

// What the screen shows, as a person would see it.
QImage screenAt(const QRect& global) {
  QCoreApplication::processEvents();
  return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), global.width(), global.height()).toImage();
}

int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class DesktopWindow : public test::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under tests/x11/run_under_xvfb.sh";
    ASSERT_NE(x11(), nullptr);
  }
  void TearDown() override {
    WindowFixture::TearDown();
    Compositor::setForTesting(std::nullopt);
  }
  TopBar* bar() { return window()->topBar(); }
  const std::vector<SessionTab*>& tabs() { return bar()->tabs()->tabs(); }
};

TEST_F(DesktopWindow, TheCompositorIsTheOwnerOfItsScreensSelection) {
  EXPECT_FALSE(Compositor::running()) << "bare Xvfb runs no compositor";
  // Claim _NET_WM_CM_S<screen> as a compositor does, with a window of our own.
  xcb_connection_t* c = x11();
  int screenNumber = 0;
  int displayNumber = 0;
  char* host = nullptr;
  ASSERT_TRUE(xcb_parse_display(qgetenv("DISPLAY").constData(), &host, &displayNumber, &screenNumber));
  free(host);
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_window_t owner = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
  xcb_flush(c);
  EXPECT_TRUE(Compositor::running());
  xcb_destroy_window(c, owner);  // gives the selection up
  xcb_flush(c);
  EXPECT_FALSE(Compositor::running());
  free(atom);
}

// The corners of a dialog's frame lie outside its rounded body: they must show the dimmed
// window around the dialog, not black. The light theme, whose dimmed window is far from black.
TEST_F(DesktopWindow, WithoutACompositorDialogsAndPopupsShowTheDimmedWindowAroundTheirFrame) {
  start();
  sessions().addSession(SessionKind::tcpClient);
  const QString pictures = qEnvironmentVariable("QUORL_SCREENSHOT_DIR");
  for (const bool light : {true, false}) {
    for (const QSize size : {QSize(1280, 720), QSize(1020, 620)}) {
      SCOPED_TRACE(QStringLiteral("%1 %2x%3").arg(light ? "light" : "dark").arg(size.width()).arg(size.height()).toStdString());
      ThemeFade::shared().setTheme(light ? AppTheme::light() : AppTheme::dark(), false);
      window()->setGeometry(QRect(QPoint(40, 40), size));
      QTest::qWait(200);
      QCoro::Task<bool> asking = confirmCloseSession(window(), *state().activeSession());
      auto* dialog = test::waitForTopLevel<ModalFrame>(QStringLiteral("confirmClose"));
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      EXPECT_FALSE(dialog->testAttribute(Qt::WA_TranslucentBackground));
      ASSERT_NE(dialog->backdrop(), nullptr);
      QTest::qWait(300);
      // The dialog's corners, outside its rounded body and glow, show the window as the window
      // draws itself there while dimmed.
      const QRect frame(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
      const QImage shot = screenAt(frame);
      const QImage dimmed = window()->grab().toImage();
      for (const QPoint corner : {QPoint(0, 0), QPoint(frame.width() - 1, 0), QPoint(0, frame.height() - 1),
                                  QPoint(frame.width() - 1, frame.height() - 1)}) {
        const QColor seen = shot.pixelColor(corner);
        const QColor drawn = dimmed.pixelColor(window()->mapFromGlobal(frame.topLeft() + corner));
        if (light) EXPECT_GT(drawn.lightness(), 60) << "the dimmed light theme";
        EXPECT_LT(distance(seen, drawn), 24) << "corner " << corner.x() << "," << corner.y() << " shows "
                                              << seen.name().toStdString() << ", the window " << drawn.name().toStdString();
      }
      if (!pictures.isEmpty()) {
        screenAt(window()->frameGeometry())
            .save(QStringLiteral("%1/x11-dialog-%2-%3x%4.png").arg(pictures, light ? "light" : "dark").arg(size.width()).arg(size.height()));
      }
      dialog->reject();
      EXPECT_FALSE(QCoro::waitFor(asking));
    }
  }
  ThemeFade::shared().setTheme(AppTheme::light(), false);
  window()->setGeometry(QRect(40, 40, 1280, 720));
  QTest::qWait(200);

  // The frame legend of the DAV view, a rounded popup under the display bar.
  SessionController* session = state().activeSession();
  session->setDisplay(session->display().copyWith({.viewMode = ViewMode::protocol}));
  QCoreApplication::processEvents();
  auto* displayBar = window()->findChild<DisplayBar*>();
  ASSERT_NE(displayBar, nullptr);
  ASSERT_NE(displayBar->legendButton(), nullptr);
  // Its top left corner, outside its rounded body, shows what the window showed there before.
  QTest::qWait(300);
  const QImage before = screenAt(QRect(0, 0, 1600, 1000));
  QTest::mouseClick(displayBar->legendButton(), Qt::LeftButton);
  ProtocolLegend* legend = displayBar->legend();
  ASSERT_NE(legend, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(legend));
  EXPECT_FALSE(legend->testAttribute(Qt::WA_TranslucentBackground));
  QTest::qWait(200);
  const QImage after = screenAt(QRect(0, 0, 1600, 1000));
  const QPoint topLeft = legend->mapToGlobal(QPoint(0, 0));
  for (const QPoint at : {topLeft, topLeft + QPoint(legend->width() - 1, 0)}) {
    EXPECT_LT(distance(after.pixelColor(at), before.pixelColor(at)), 40)
        << "corner shows " << after.pixelColor(at).name().toStdString() << ", the window showed "
        << before.pixelColor(at).name().toStdString();
  }
  legend->hide();
}

// The drifting backdrop and the pulsing lamps tick on one clock; it stands while nobody can see
// the window: hidden, minimised, or covered whole by another window.
TEST_F(DesktopWindow, AnimationsStandStillWhileTheWindowCannotBeSeen) {
  start();
  sessions().addSession(SessionKind::tcpServer);
  FrameClock& clock = FrameClock::shared();
  ASSERT_TRUE(spinUntil([&] { return clock.isRunning(); })) << "the backdrop drifts while the window is seen";

  window()->hide();
  EXPECT_TRUE(spinUntil([&] { return !clock.isRunning(); })) << "hidden";
  window()->show();
  EXPECT_TRUE(spinUntil([&] { return clock.isRunning(); })) << "shown again";
  window()->showMinimized();
  EXPECT_TRUE(spinUntil([&] { return !clock.isRunning(); })) << "minimised";
  window()->showNormal();
  EXPECT_TRUE(spinUntil([&] { return clock.isRunning(); })) << "restored";

  // Another program's window over the whole screen.
  xcb_connection_t* c = x11();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t cover = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, cover);
  xcb_flush(c);
  EXPECT_TRUE(spinUntil([&] { return !clock.isRunning(); })) << "covered";
  const qint64 ticks = clock.ticks();
  QTest::qWait(500);
  EXPECT_EQ(clock.ticks(), ticks);
  xcb_unmap_window(c, cover);
  xcb_destroy_window(c, cover);
  xcb_flush(c);
  EXPECT_TRUE(spinUntil([&] { return clock.isRunning(); })) << "uncovered";
}

void emitSettingChanged(QDBusConnection& bus, uint colorScheme) {
  QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                   "SettingChanged");
  signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
         << QVariant::fromValue(QDBusVariant(QVariant(colorScheme)));
  ASSERT_TRUE(bus.send(signal));
}

TEST_F(DesktopWindow, TheSystemThemeFollowsTheDesktopsPreference) {
  // The portal on a connection of its own, as another process would offer it.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
  ASSERT_TRUE(bus.isConnected()) << "run under tests/x11/run_under_xvfb.sh (a session bus)";
  FakePortalSettings portal;
  portal.colorScheme = 2;  // light
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
  const auto unregister = qScopeGuard([&] {
    bus.unregisterService("org.freedesktop.portal.Desktop");
    bus.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  });
  start();
  state().themeMode().set(ThemeMode::system);
  SystemColorScheme::shared().read();
  ASSERT_TRUE(spinUntil([&] { return SystemColorScheme::shared().preference() == SystemColorScheme::Preference::light; }));
  EXPECT_TRUE(spinUntil([&] { return !ThemeFade::shared().theme().isDark(); })) << "the desktop prefers light";

  // The desktop switches to dark, then states no preference: dark both times.
  for (uint value : {1u, 0u}) {
    SCOPED_TRACE(value);
    ThemeFade::shared().setTheme(AppTheme::light(), false);
    portal.colorScheme = value;
    emitSettingChanged(bus, value);
    EXPECT_TRUE(spinUntil([&] { return ThemeFade::shared().theme().isDark(); }));
  }

  // The theme button turns away from what is shown.
  emitSettingChanged(bus, 2);
  ASSERT_TRUE(spinUntil([&] { return !ThemeFade::shared().theme().isDark(); }));
  QTest::mouseClick(window()->topBar()->themeButton(), Qt::LeftButton);
  EXPECT_EQ(state().themeMode().value(), ThemeMode::dark);
}

// The real program started a second time on the same data brings the running window back and
// ends without a message.
TEST_F(DesktopWindow, ASecondStartBringsTheRunningWindowForward) {
  // The data folder of the program, as the second start finds it.
  const QString testName = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("quorl-terminal"));
  const auto restoreName = qScopeGuard([&] { QCoreApplication::setApplicationName(testName); });
  const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  start();
  InstanceLock lock(dataDir);  // as main() holds it
  ASSERT_TRUE(lock.held());
  ASSERT_TRUE(_shell->answerSecondStarts(dataDir));
  window()->hide();
  QCoreApplication::processEvents();
  ASSERT_FALSE(window()->isVisible());

  QProcess second;
  second.setProgram(QStringLiteral(QUORL_TERMINAL_PATH));
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start();
  ASSERT_TRUE(second.waitForStarted());
  if (!spinUntil([&] { return second.state() == QProcess::NotRunning; }, 30000)) {
    second.kill();
    second.waitForFinished();
    FAIL() << "the second start is still running (its message?): " << second.readAll().toStdString();
  }
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
  // Shown again, raised and asked to take the focus. Whether it gets it is the window manager's
  // word (and, with none as here, the X server's focus time stamps), so only visibility is checked.
  EXPECT_TRUE(spinUntil([&] { return window()->isVisible() && !window()->isMinimized(); }));
}

TEST_F(DesktopWindow, AnInactiveTabForgetsItsHoverWhenItsMenuClosesElsewhere) {
  start();
  sessions().addSession(SessionKind::serial);
  sessions().addSession(SessionKind::tcpClient);
  QCoreApplication::processEvents();
  SessionTab* inactive = tabs().front();
  ASSERT_FALSE(inactive->isActive());
  for (const bool pointerStays : {false, true}) {
    SCOPED_TRACE(pointerStays);
    QCursor::setPos(inactive->mapToGlobal(QPoint(20, 20)));
    QEnterEvent enter(QPointF(20, 20), inactive->mapTo(window(), QPointF(20, 20)), inactive->mapToGlobal(QPointF(20, 20)));
    QCoreApplication::sendEvent(inactive, &enter);
    ASSERT_TRUE(inactive->isHovered());
    QMenu* menu = inactive->openMenu(inactive->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The pointer moves over an item below the tab, or back over the tab, and the menu closes.
    QCursor::setPos(pointerStays ? inactive->mapToGlobal(QPoint(20, 20)) : window()->mapToGlobal(QPoint(600, 500)));
    QTest::qWait(50);
    menu->close();
    QTest::qWait(100);
    EXPECT_EQ(inactive->isHovered(), pointerStays);
    EXPECT_EQ(inactive->closeButton()->testAttribute(Qt::WA_TransparentForMouseEvents), !pointerStays);
  }
}

TEST_F(DesktopWindow, SelectingInTheOutputSetsThePrimarySelection) {
  start();
  sessions().addSession(SessionKind::tcpClient);
  QCoreApplication::processEvents();
  SessionController* session = state().activeSession();
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
  TcpClientConfig config;
  config.host = "127.0.0.1";
  config.port = peer.serverPort();
  session->updateConnection(config);
  session->openLink();
  ASSERT_TRUE(spinUntil([&] { return peer.hasPendingConnections(); }));
  QTcpSocket* socket = peer.nextPendingConnection();
  socket->write("первая строка\nвторая строка\n");
  auto* view = window()->findChild<TerminalView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(spinUntil([&] { return session->buffer().rowCount() >= 2; }));
  QTest::qWait(300);
  ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection());
  QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"), QClipboard::Selection);

  view->selectAll();
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), view->selectionForCopy());
  EXPECT_TRUE(QGuiApplication::clipboard()->text(QClipboard::Selection).contains("вторая строка"));
  EXPECT_NE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), view->selectionForCopy())
      << "selecting alone leaves the clipboard";

  // A drag with the mouse across the first row.
  view->clearSelection();
  QWidget* area = view->viewport();
  const QRect first = view->rowRect(1);
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(2, first.center().y()));
  QTest::mouseMove(area, QPoint(area->width() - 4, first.center().y()));
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(area->width() - 4, first.center().y()));
  const QString selected = QGuiApplication::clipboard()->text(QClipboard::Selection);
  EXPECT_TRUE(selected.contains("первая строка")) << selected.toStdString();
  EXPECT_FALSE(selected.contains("вторая")) << selected.toStdString();
}

}  // namespace
}  // namespace quorl

#include "desktop_window_test.moc"
