// Pictures of the connection panel for review, one per connection kind in both themes; each is
// checked for text drawn with a missing glyph. They go to $QUORL_SCREENSHOT_DIR when it is set
// (`make screenshots`), to a temporary folder otherwise.
#include <QAbstractItemView>
#include <QDialog>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include "fixtures/by_id_directory.h"
#include "fixtures/fake_serialport.h"
#include "fixtures/sshd_fixture.h"
#include "dialogs/ssh_prompt_dialog.h"
#include "screens/ssh_section.h"
#include "services/known_hosts.h"
#include "screens/connection_panel.h"
#include "providers/serial_ports_notifier.h"
#include "screens/serial_section.h"
#include "screens/tcp_server_section.h"
#include "services/window_state_service.h"
#include "transport/serial_port_scanner.h"
#include "services/window_state_service.h"
#include "ui/gallery_support.h"

namespace quorl {
namespace {

using test::expectNoMissingGlyphs;
using test::spinUntil;

class ConnectionPanelGallery : public test::GalleryFixture {
 protected:
  // Finds the active session's panel by its keyed name. It is null without an active session and
  // also while the panel does not exist yet, so the waits below test panel() before using it.
  ConnectionPanel* panel() {
    SessionController* active = state().activeSession();
    return active ? window()->findChild<ConnectionPanel*>(QStringLiteral("settings-") + QString::fromStdString(active->id()))
                  : nullptr;
  }
};

TEST_F(ConnectionPanelGallery, EachConnectionKindInBothThemes) {
  // The listed ports and the scanner's memory are reached through static calls and outlive a test,
  // so they are cleared at the start and again at the end.
  fake_serial::reset();
  SerialPortScanner::forget();
  fake_serial::addListedPort({"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403, 0x6001});
  // The second port has no description, maker or ids, so the list must also cope with a port known
  // by its path alone.
  fake_serial::addListedPort({"/dev/ttyS0", "", std::nullopt, std::nullopt, std::nullopt});
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 900}}}});
  start();

  SessionController* serial = sessions().addSession(SessionKind::serial);
  // as<SerialConfig>() gives a usable pointer because the session was just created with this kind.
  // copyWith changes the named fields and keeps the rest.
  serial->updateConnection(serial->connection().as<SerialConfig>()->copyWith({.portName = "/dev/ttyUSB0"}));
  SessionController* client = sessions().addSession(SessionKind::tcpClient);
  client->updateConnection(client->connection().as<TcpClientConfig>()->copyWith({.host = "192.168.1.40", .autoReconnect = true}));
  quint16 port = 0;
  {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe closes at the end of this block, which it
    // must do before the session can listen on the same number.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  SessionController* server = sessions().addSession(SessionKind::tcpServer);
  server->updateConnection(server->connection().as<TcpServerConfig>()->copyWith({.bindAddress = "127.0.0.1", .port = port}));
  SessionController* ssh = sessions().addSession(SessionKind::sshTunnel);
  // Only the server session's link is opened in this test, so this gateway and its target are
  // field contents for the picture and are not contacted by it.
  ssh->updateConnection(ssh->connection().as<SshTunnelConfig>()->copyWith(
      {.sshHost = "gw.plant.example", .username = "engineer", .password = "pw", .targetHost = "10.20.0.15",
       .targetPort = 502, .localPort = 15020}));

  // The listener with two clients, so that its list shows.
  QCoro::waitFor(server->openLink());
  ASSERT_TRUE(spinUntil([&] { return server->linkStatus().state == LinkState::listening; }));
  // Both sockets live until the end of the test body, so the two clients stay in the server's list
  // through all the pictures.
  QTcpSocket first;
  QTcpSocket second;
  first.connectToHost(QHostAddress::LocalHost, port);
  second.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(spinUntil([&] { return server->peers().size() == 2; }));

  // The rows are in the order in which the sessions were added to an empty workspace, because the
  // loop uses the row number as the session index.
  const struct {
    SessionController* session;
    const char* name;
  } kinds[] = {{serial, "serial"}, {client, "tcp-client"}, {server, "tcp-server"}, {ssh, "ssh"}};
  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(kinds[i].name);
      sessions().setActive(i);
      // Switching the tab does not have to swap the panel at once. Comparing its session makes
      // sure the picture is not taken of the previous kind.
      ASSERT_TRUE(spinUntil([&] { return panel() && panel()->session() == kinds[i].session; }));
      QTest::qWait(400);  // entrances and slides
      expectNoMissingGlyphs(window());
      save(shot(), QStringLiteral("conn-") + QLatin1String(kinds[i].name) + QLatin1Char('-') + theme);
    }
  }
  // The listener is closed while its two clients still exist, and before the serial state shared
  // between tests is cleared.
  QCoro::waitFor(server->closeLink());
  fake_serial::reset();
  SerialPortScanner::forget();
}

// The COM-port card with a port under its by-id name whose device went away and is waited for,
// and its port list open, at 1280×720 and at the window's smallest size.
TEST_F(ConnectionPanelGallery, SerialPortWaitedForAndItsListAtBothSizes) {
  int master = -1;
  int slave = -1;
  // A pseudo-terminal pair stands for the adapter: the slave is the device the session opens, and
  // the master is the end that is closed later to make it vanish.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // ttyname needs an open descriptor, so the path is read before the slave is closed. The
  // conversion also copies it out of the library's static buffer.
  const QString device = QString::fromLocal8Bit(::ttyname(slave));
  ::close(slave);
  test::ByIdDirectory byId;
  // The session is given this link and not the device path, so the card shows a port chosen by its
  // by-id name.
  const QString stable = byId.link(device);
  fake_serial::reset();
  SerialPortScanner::forget();

  const struct {
    const char* suffix;
    QSize size;
  } sizes[] = {{"1280x720", {1280, 720}}, {"min", WindowStateService::kMinimumSize}};
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 720}}}});
  start();
  SessionController* serial = sessions().addSession(SessionKind::serial);
  // Reconnecting must be on: it makes the loss of the device lead to the waiting state shown in
  // the pictures.
  serial->updateConnection(serial->connection().as<SerialConfig>()->copyWith(
      {.portName = stable.toStdString(), .autoReconnect = true}));
  QCoro::waitFor(serial->openLink());
  ASSERT_TRUE(spinUntil([&] { return serial->linkStatus().state == LinkState::connected; }));
  // Listed once open: a listed port of the test library without a device refuses to open.
  fake_serial::addListedPort({device.toStdString(), "FT232R USB UART", "FTDI", 0x0403, 0x6001});
  fake_serial::addListedPort({"/dev/ttyS0", "", std::nullopt, std::nullopt, std::nullopt});
  // The two ports were added after the window started, so the list is scanned again to include
  // them.
  state().serialPorts().rescan();
  ::close(master);  // the adapter is pulled out
  // Closing the last descriptor of the master hangs up the slave, which the open link notices as a
  // lost device.
  ASSERT_TRUE(spinUntil([&] { return serial->linkStatus().state == LinkState::reconnecting; }));
  ASSERT_TRUE(spinUntil([&] { return panel() && panel()->session() == serial; }));
  for (const auto& size : sizes) {
    window()->resize(size.size);
    for (const bool dark : {true, false}) {
      const QString theme = (dark ? QStringLiteral("dark-") : QStringLiteral("light-")) + QLatin1String(size.suffix);
      SCOPED_TRACE(theme.toStdString());
      ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
      QTest::qWait(400);
      // A window cannot become smaller than its minimum, so this confirms that the picture really
      // has the size given in its name.
      EXPECT_EQ(window()->size(), size.size);
      expectNoMissingGlyphs(window());
      save(shot(), QStringLiteral("conn-serial-waiting-") + theme);
      auto* card = qobject_cast<SerialSection*>(panel()->section());
      ASSERT_NE(card, nullptr);
      SerialPortField* field = card->portChoice();
      field->setEnabled(true);  // the list as it shows once disconnected
      field->showPopup();
      QTest::qWait(200);
      // The list opens in a window of its own, so it is captured separately and placed at the
      // field's lower left corner.
      QWidget* popup = field->view()->window();
      save(shot(popup, field->mapTo(window(), QPoint(0, field->height()))), QStringLiteral("conn-serial-list-") + theme);
      field->hidePopup();
      // The field was enabled by hand for the list; the card is refreshed before the next pass
      // takes its picture of the whole window.
      card->refresh();
    }
  }
  // The link is still trying to reconnect here, so it is closed before the shared port list is
  // cleared.
  QCoro::waitFor(serial->closeLink());
  fake_serial::reset();
  SerialPortScanner::forget();
}

// The gateway card after a refusal for a changed host key, with both fingerprints and the button
// that forgets the trusted one.
TEST_F(ConnectionPanelGallery, ChangedGatewayKeyInBothThemes) {
  const QString unavailable = test::SshdFixture::unavailableReason();
  // Without a usable SSH server the test fails with the reason and is not skipped.
  ASSERT_TRUE(unavailable.isEmpty()) << unavailable.toStdString();
  test::SshdFixture sshd;
  QString error;
  ASSERT_TRUE(sshd.start(&error)) << error.toStdString();
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 900}}}});
  start();
  SessionController* ssh = sessions().addSession(SessionKind::sshTunnel);
  ssh->updateConnection(ssh->connection().as<SshTunnelConfig>()->copyWith(
      {.sshHost = "127.0.0.1", .sshPort = sshd.port(), .username = sshd.user().toStdString(),
       .password = sshd.password().toStdString(), .targetHost = "127.0.0.1", .targetPort = 9}));
  // The trusted key is recorded for the same address and port before the first connection. The
  // server then presents a different one, and that mismatch causes the refusal.
  ASSERT_TRUE(KnownHosts(KnownHosts::defaultFilePath())
                  .trust({QStringLiteral("127.0.0.1"), sshd.port(), QStringLiteral("ssh-ed25519"),
                          QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}));
  // A fresh panel shows the record as it is now.
  sessions().addSession(SessionKind::serial);
  // Index 0 is the SSH session, the first one added; the serial session exists so that there is
  // another tab to come back from.
  sessions().setActive(0);
  QCoro::waitFor(ssh->openLink());
  // The wait has its own limit of 15000, since a real SSH server is contacted and its key checked
  // before the refusal.
  ASSERT_TRUE(spinUntil([&] { return ssh->linkStatus().state == LinkState::error; }, 15000));
  // isHidden() reports whether the notice itself was hidden, while isVisible() would also depend
  // on its parents being shown. The cast succeeds because the active session is an SSH one.
  ASSERT_TRUE(spinUntil([&] { return panel() && !qobject_cast<SshSection*>(panel()->section())->keyNotice()->isHidden(); }));
  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    QTest::qWait(300);
    expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("conn-ssh-key-") + theme);
  }
}

// A gateway's log-in question over the window, in both themes, at the default size and at the
// smallest.
TEST_F(ConnectionPanelGallery, GatewayQuestionInBothThemesAndSizes) {
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 720}}}});
  start();
  // The session gives the window ordinary content behind the question; its link is not opened, as
  // the dialog is called directly.
  sessions().addSession(SessionKind::sshTunnel);
  const SshPrompt prompt{QStringLiteral("engineer@gw.plant.example"), QStringLiteral("Двухфакторный вход"),
                         QStringLiteral("Введите код из приложения-генератора на телефоне"),
                         QStringLiteral("Одноразовый код: "), false};
  // The call returns while the question is still open, and the test goes on with the dialog. The
  // task is kept because the answer arrives through it at the end.
  QCoro::Task<std::optional<QString>> asking = showSshPromptDialog(window(), prompt);
  auto* dialog = test::waitForTopLevel<QDialog>(QStringLiteral("sshPromptDialog"));
  ASSERT_NE(dialog, nullptr);
  // Typing goes straight to the answer.
  EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QLineEdit*>(QStringLiteral("sshPromptAnswer")));
  for (const QSize size : {QSize(1280, 720), WindowStateService::kMinimumSize}) {
    window()->resize(size);
    for (const bool dark : {true, false}) {
      const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
      ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
      QTest::qWait(300);
      // Gives the dialog's place relative to the window: global (500, 300) over a window at (100,
      // 50) becomes (400, 250). It is worked out in each pass, as resizing may move either of
      // them.
      const QPoint at = dialog->mapToGlobal(QPoint()) - window()->mapToGlobal(QPoint());
      expectNoMissingGlyphs(dialog);
      save(shot(dialog, at), QStringLiteral("ssh-question-%1x%2-").arg(size.width()).arg(size.height()) + theme);
    }
  }
  dialog->reject();
  // Rejecting the dialog finishes the task without a value, which differs from an answer that was
  // given but left empty.
  EXPECT_FALSE(QCoro::waitFor(std::move(asking)).has_value());
}

}  // namespace
}  // namespace quorl
