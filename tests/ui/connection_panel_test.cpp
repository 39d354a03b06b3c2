// The connection panel over a real workspace: the commit rules of its text fields, the cards that
// follow the link (a TCP server's clients, the connect button against the DAV simulator), the
// send card, an edit kept across a rebuild and saved on close, and the names screen readers see.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "app/window_state_guard.h"
#include "providers/sessions_notifier.h"
#include "screens/connect_button.h"
#include "screens/send_section.h"
#include "screens/slide_reveal.h"
#include "screens/ssh_section.h"
#include "screens/tcp_client_section.h"
#include "screens/tcp_server_section.h"
#include "session/dav_simulator.h"
#include "ui/connection_panel_support.h"
#include "widgets/pulse_glow.h"
#include "widgets/toggle_row.h"

namespace quorl {
namespace {

using test::spinUntil;

// Drives real sessions through the panel's widgets and reads the results back from up to three
// places: the widget, the session's configuration and the workspace JSON. A commit changes the
// configuration first, and savedConnection() then shows what reached the document. The network
// tests use loopback sockets in the same process, so they wait with spinUntil, which lets both
// ends make progress. A card fetched with section() belongs to the panel shown at that moment, so
// it is fetched again after switching sessions.
class ConnectionPanelTest : public test::ConnectionPanelFixture {
 protected:
  // The stored connection of the first session in the workspace file, after the delayed save.
  Json savedConnection() { return flushedDocument()["sessions"][0]["connection"]; }

  // Port 0 makes the system choose a free port. The probe stops listening when it is destroyed at
  // return, so a caller can bind the port itself or use it as one with no listener.
  static quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
  }
};

TEST_F(ConnectionPanelTest, TcpClientPortTakesOnlyOneTo65535AndEachWayOfCommitting) {
  SessionController* session = startWith(SessionKind::tcpClient);
  auto* card = section<TcpClientSection>();
  ASSERT_NE(card, nullptr);
  // Reads the configuration anew on each call, so every check sees the state after the latest
  // commit.
  const auto port = [&] { return session->connection().as<TcpClientConfig>()->port; };
  ASSERT_EQ(port(), 502);

  // The cases depend on their order: a rejected text expects the value left by the last accepted
  // one. "70000" and "0" leave the initial 502, while the empty text and "99999999999" come after
  // "65535" and leave 65535. The long number also exceeds a 32-bit int, so it must be refused and
  // not wrapped. "4001" shows that the field still accepts input after rejections.
  const struct {
    const char* typed;
    int stored;
  } cases[] = {{"70000", 502}, {"0", 502}, {"65535", 65535}, {"", 65535}, {"99999999999", 65535}, {"4001", 4001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    test::ConnectionPanelFixture::typeAndEnter(card->portField(), QString::fromLatin1(c.typed));
    EXPECT_EQ(port(), c.stored);
    // A rejected text is replaced by the stored port; an accepted one stays as typed.
    EXPECT_EQ(card->portField()->text(), QString::number(c.stored));
  }
  // Letters never get into a digits-only field.
  test::ConnectionPanelFixture::type(card->portField(), QStringLiteral("8a0"));
  // The text goes in key by key, so only the "a" is dropped. It is not committed, and the next
  // step types over it.
  EXPECT_EQ(card->portField()->text(), QStringLiteral("80"));

  typeAndClickAway(card->portField(), QStringLiteral("1883"));
  EXPECT_EQ(port(), 1883);
  // Picking a suggestion commits by itself, with no Enter and no loss of focus.
  card->portField()->choose(QStringLiteral("8080"));
  EXPECT_EQ(port(), 8080);
  EXPECT_EQ(savedConnection()["port"], 8080);

  test::ConnectionPanelFixture::typeAndEnter(card->hostField(), QStringLiteral("  plc.local "));
  // Spaces at both ends are cut before the host is stored.
  EXPECT_EQ(session->connection().as<TcpClientConfig>()->host, "plc.local");
  EXPECT_EQ(savedConnection()["host"], "plc.local");
}

TEST_F(ConnectionPanelTest, ReconnectPauseTakesADecimalCommaAndShowsItWithAPointOnceRebuilt) {
  SessionController* session = startWith(SessionKind::tcpClient);
  auto* card = section<TcpClientSection>();
  const auto delay = [&] { return session->connection().as<TcpClientConfig>()->reconnectDelayMs; };
  // Hidden until reconnecting is on.
  EXPECT_FALSE(card->pauseBlock()->isOpen());
  QTest::mouseClick(card->reconnectRow(), Qt::LeftButton);
  EXPECT_TRUE(session->connection().as<TcpClientConfig>()->autoReconnect);
  EXPECT_TRUE(card->pauseBlock()->isOpen());
  EXPECT_EQ(card->pauseField()->text(), QStringLiteral("3.0"));

  test::ConnectionPanelFixture::typeAndEnter(card->pauseField(), QStringLiteral("2,5"));
  // The field takes seconds and the configuration holds milliseconds, so "2,5" becomes 2500.
  EXPECT_EQ(delay(), 2500);
  EXPECT_EQ(card->pauseField()->text(), QStringLiteral("2,5"));
  // "0,0001" is a positive number but only 0.1 ms, below the one millisecond the stored integer
  // can express. After a rejection the field is filled from the stored 2500 and shows "2.5" with a
  // point, unlike the accepted "2,5", which stayed as typed.
  for (const char* rejected : {"0", "abc", "-1", "0,0001"}) {
    SCOPED_TRACE(rejected);
    test::ConnectionPanelFixture::typeAndEnter(card->pauseField(), QString::fromLatin1(rejected));
    EXPECT_EQ(delay(), 2500);
    EXPECT_EQ(card->pauseField()->text(), QStringLiteral("2.5"));
  }
  card->pauseField()->choose(QStringLiteral("10"));
  EXPECT_EQ(delay(), 10000);
  // Puts the comma form back into the field, so that the "2.5" expected after the switch must come
  // from the stored value and not from leftover text.
  typeAndClickAway(card->pauseField(), QStringLiteral("2,5"));
  EXPECT_EQ(delay(), 2500);

  // Another tab and back: a fresh panel shows the stored pause with one decimal.
  sessions().addSession(SessionKind::serial);
  sessions().setActive(0);
  // Waiting for any panel would not do, since the serial session has one too; it must be the panel
  // of the first session.
  ASSERT_TRUE(spinUntil([&] { return panel() && panel()->session() == session; }));
  EXPECT_EQ(section<TcpClientSection>()->pauseField()->text(), QStringLiteral("2.5"));
  QTest::mouseClick(section<TcpClientSection>()->reconnectRow(), Qt::LeftButton);
  EXPECT_FALSE(section<TcpClientSection>()->pauseBlock()->isOpen());
  EXPECT_EQ(savedConnection()["autoReconnect"], false);
  // Switching reconnection off keeps the pause, so it is still there when the user turns it on
  // again.
  EXPECT_EQ(savedConnection()["reconnectDelayMs"], 2500);
}

TEST_F(ConnectionPanelTest, SshFieldsCommitTrimmedAndTheCommandLineFollowsEachCommit) {
  SessionController* session = startWith(SessionKind::sshTunnel);
  auto* card = section<SshSection>();
  ASSERT_NE(card, nullptr);
  // Returns a copy of the current configuration, so each call reflects the latest commit.
  const auto record = [&] { return *session->connection().as<SshTunnelConfig>(); };
  // Values not yet set appear as placeholders in angle brackets.
  EXPECT_EQ(card->commandBox()->text(), QStringLiteral("Равносильно команде:\nplink -N -L <порт>:<адрес>:<порт> <user>@<хост>"));
  EXPECT_EQ(card->targetPortField()->text(), QString());  // 0 is shown empty

  test::ConnectionPanelFixture::typeAndEnter(card->hostField(), QStringLiteral(" gw.example "));
  test::ConnectionPanelFixture::typeAndEnter(card->userField(), QStringLiteral("admin "));
  test::ConnectionPanelFixture::typeAndEnter(card->targetField(), QStringLiteral("10.0.0.5"));
  test::ConnectionPanelFixture::typeAndEnter(card->targetPortField(), QStringLiteral("502"));
  test::ConnectionPanelFixture::typeAndEnter(card->localPortField(), QStringLiteral("15020"));
  EXPECT_EQ(record().sshHost, "gw.example");
  EXPECT_EQ(card->commandBox()->text(),
            QStringLiteral("Равносильно команде:\nplink -N -L 15020:10.0.0.5:502 admin@gw.example"));

  // The target port takes 1…65535 only and shows its 0 as empty; an empty local port is 0.
  const struct {
    // The rows run in order on the same card, and a rejected one expects the value committed
    // before it: 502 and 15020 come from the typing above. "2222" is stored before the empty local
    // port so that the change to 0 is visible.
    SuggestField* field;
    const char* typed;
    // A pointer to member lets one loop check three different ports of the configuration.
    int SshTunnelConfig::*member;
    int stored;
    // Kept apart from the stored number because a local port of 0 has two looks: "0" stays as
    // typed, and an emptied field stays empty.
    const char* shown;
  } cases[] = {
      {card->targetPortField(), "", &SshTunnelConfig::targetPort, 502, "502"},
      {card->targetPortField(), "0", &SshTunnelConfig::targetPort, 502, "502"},
      {card->targetPortField(), "65536", &SshTunnelConfig::targetPort, 502, "502"},
      {card->localPortField(), "70000", &SshTunnelConfig::localPort, 15020, "15020"},
      {card->localPortField(), "0", &SshTunnelConfig::localPort, 0, "0"},
      {card->localPortField(), "2222", &SshTunnelConfig::localPort, 2222, "2222"},
      {card->localPortField(), "", &SshTunnelConfig::localPort, 0, ""},
      {card->portField(), "0", &SshTunnelConfig::sshPort, 22, "22"},
      {card->portField(), "2200", &SshTunnelConfig::sshPort, 2200, "2200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    test::ConnectionPanelFixture::typeAndEnter(c.field, QString::fromLatin1(c.typed));
    EXPECT_EQ(record().*c.member, c.stored);
    EXPECT_EQ(c.field->text(), QString::fromLatin1(c.shown));
  }
  // The last local port row stored 0, so the placeholder is back where 15020 stood, while the
  // target and the user keep their values.
  EXPECT_EQ(card->commandBox()->text(),
            QStringLiteral("Равносильно команде:\nplink -N -L <порт>:10.0.0.5:502 admin@gw.example"));

  // The password is stored at every keystroke, untrimmed, and never shown.
  card->passwordField()->setFocus();
  QTest::keyClicks(card->passwordField(), QStringLiteral(" s3cret"));
  // No Enter was pressed, and the leading space is part of the password, so it must survive.
  EXPECT_EQ(record().password, " s3cret");
  // displayText() is what the field draws, as opposed to text(), which would return the real
  // password.
  EXPECT_EQ(card->passwordField()->displayText().contains(QStringLiteral("s3cret")), false);
  EXPECT_FALSE(accessibleName(card->passwordField()).contains(QStringLiteral("s3cret")));
  const Json saved = savedConnection();
  EXPECT_EQ(saved["localPort"], 0);
  EXPECT_EQ(saved["sshHost"], "gw.example");
  // Searches the whole connection as text, so the password would be found under any key.
  EXPECT_EQ(saved.dump().find("s3cret"), std::string::npos) << "the password went to the file in the clear";
}

TEST_F(ConnectionPanelTest, AnEditNotCommittedSurvivesRebuildsAndIsSavedOnClose) {
  SessionController* session = startWith(SessionKind::tcpClient);
  auto* card = section<TcpClientSection>();
  test::ConnectionPanelFixture::type(card->hostField(), QStringLiteral("10.1.2.3"));
  ASSERT_TRUE(card->hostField()->edit()->hasFocus());
  // The session notifies (the start-up switch, the send mode): the panel follows, the edit stays.
  session->setAutoConnect(true);
  // copyWith changes the mode alone and carries over the other send settings.
  session->setSendSettings(session->sendSettings().copyWith({.mode = SendMode::hex}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(panel()->autoConnectRow()->value());
  EXPECT_EQ(card->hostField()->text(), QStringLiteral("10.1.2.3"));
  // The field and the session now differ on purpose: the typed host exists only in the widget.
  EXPECT_EQ(session->connection().as<TcpClientConfig>()->host, "127.0.0.1");

  // Closed while the field is still being edited.
  ASSERT_TRUE(card->hostField()->edit()->hasFocus());
  EXPECT_EQ(session->connection().as<TcpClientConfig>()->host, "127.0.0.1");
  // The spy is connected before close() so that it is in place when the exit finishes; wait() then
  // runs the event loop for up to five seconds.
  QSignalSpy finished(_shell->guard(), &WindowStateGuard::exitFinished);
  window()->close();
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(savedDocument()["sessions"][0]["connection"]["host"], "10.1.2.3");
}

TEST_F(ConnectionPanelTest, AnEditLeftWhenTheUserSwitchedAwayIsSavedOnClose) {
  SessionController* session = startWith(SessionKind::tcpClient);
  auto* card = section<TcpClientSection>();
  test::ConnectionPanelFixture::type(card->portField(), QStringLiteral("5021"));
  ASSERT_TRUE(card->portField()->edit()->hasFocus());

  // Another program's window becomes active: the field keeps its edit and loses the focus.
  QWidget elsewhere;
  elsewhere.setWindowTitle(QStringLiteral("elsewhere"));
  elsewhere.show();
  elsewhere.activateWindow();
  // Activation is asynchronous, and the focus check below means nothing until the other window is
  // really active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  ASSERT_FALSE(card->portField()->edit()->hasFocus());
  EXPECT_EQ(card->portField()->text(), QStringLiteral("5021"));
  // Losing the focus to another window does not commit, unlike a click elsewhere in the panel.
  EXPECT_NE(session->connection().as<TcpClientConfig>()->port, 5021);

  // The window manager closes the inactive window.
  QSignalSpy finished(_shell->guard(), &WindowStateGuard::exitFinished);
  // No field of this window has the focus now, so the pending edit must be found without relying
  // on the focused widget.
  window()->close();
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(savedDocument()["sessions"][0]["connection"]["port"], 5021);
}

TEST_F(ConnectionPanelTest, TcpServerListsItsClientsWhileTheyAreConnected) {
  SessionController* session = startWith(SessionKind::tcpServer);
  auto* card = section<TcpServerSection>();
  const quint16 port = freePort();
  test::ConnectionPanelFixture::typeAndEnter(card->bindField(), QStringLiteral("127.0.0.1"));
  test::ConnectionPanelFixture::typeAndEnter(card->portField(), QString::number(port));
  EXPECT_FALSE(card->peersBlock()->isOpen());

  QTest::mouseClick(panel()->connectButton()->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::listening; }));
  // The address and port in use are locked while listening, but broadcasting can still be
  // switched.
  EXPECT_FALSE(card->bindField()->isEnabled());
  EXPECT_FALSE(card->portField()->isEnabled());
  EXPECT_TRUE(card->broadcastRow()->isEnabled());
  EXPECT_FALSE(panel()->speedTestButton()->isEnabled());  // listening without clients cannot send

  QTcpSocket first;
  QTcpSocket second;
  first.connectToHost(QHostAddress::LocalHost, port);
  second.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(spinUntil([&] { return card->shownPeers().size() == 2; }));
  EXPECT_TRUE(card->peersBlock()->isOpen());
  EXPECT_EQ(card->peerCount()->text(), QStringLiteral("Подключено: 2"));
  // Compares whole lists, so the card must show the same peers as the session, in the same order.
  EXPECT_EQ(card->shownPeers(), session->peers());
  // A client's local port is the remote port the server sees, which identifies its entry in the
  // list.
  EXPECT_TRUE(card->shownPeers().join(' ').contains(QString::number(first.localPort())));
  EXPECT_TRUE(card->shownPeers().join(' ').contains(QString::number(second.localPort())));
  EXPECT_TRUE(panel()->speedTestButton()->isEnabled());

  first.disconnectFromHost();
  ASSERT_TRUE(spinUntil([&] { return card->shownPeers().size() == 1; }));
  EXPECT_EQ(card->peerCount()->text(), QStringLiteral("Подключено: 1"));
  second.disconnectFromHost();
  ASSERT_TRUE(spinUntil([&] { return !card->peersBlock()->isOpen(); }));
  // The block counts as closed as soon as it starts to fold and is hidden only later, hence two
  // separate waits.
  EXPECT_TRUE(spinUntil([&] { return card->peersBlock()->isHidden(); }));

  QTest::mouseClick(panel()->connectButton()->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::idle; }));
  EXPECT_TRUE(card->portField()->isEnabled());
}

TEST_F(ConnectionPanelTest, ConnectButtonOpensAndClosesTheLinkToTheSimulator) {
  DavSimulator simulator;
  ASSERT_TRUE(simulator.listen(QHostAddress::LocalHost, 0)) << simulator.errorString().toStdString();
  SessionController* session = startWith(SessionKind::tcpClient);
  test::ConnectionPanelFixture::typeAndEnter(section<TcpClientSection>()->portField(),
                                             QString::number(simulator.serverPort()));
  ConnectButton* button = panel()->connectButton();
  QPushButton* speed = panel()->speedTestButton();
  EXPECT_EQ(button->button()->text(), QStringLiteral("Подключить"));
  EXPECT_EQ(button->iconName(), QStringLiteral("power_settings_new"));
  EXPECT_FALSE(button->glow()->isActive());
  EXPECT_FALSE(speed->isEnabled());
  EXPECT_EQ(speed->toolTip(), QStringLiteral("Нужно живое соединение"));

  QSignalSpy speedAsked(panel(), &ConnectionPanel::speedTestRequested);
  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::connected; }));
  // The client may report the connection before the simulator has accepted it, so each side is
  // awaited separately.
  ASSERT_TRUE(spinUntil([&] { return simulator.clientCount() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(button->button()->text(), QStringLiteral("Отключить"));
  EXPECT_EQ(accessibleName(button->button()), QStringLiteral("Отключить"));
  EXPECT_EQ(button->iconName(), QStringLiteral("link_off"));
  EXPECT_TRUE(button->glow()->isActive());
  // The colour is taken from the current theme, so the check holds whichever theme is active.
  EXPECT_EQ(button->glow()->color(), ThemeFade::shared().theme().palette().ok);
  EXPECT_TRUE(speed->isEnabled());
  EXPECT_EQ(speed->toolTip(), QStringLiteral("Замер скорости обмена кадрами DAV UPTIME.\n"
                                             "Пока идёт замер, вывод терминала заморожен."));
  QTest::mouseClick(speed, Qt::LeftButton);
  // One click gives exactly one request; the test looks at the signal and not at a measurement.
  EXPECT_EQ(speedAsked.count(), 1);

  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::idle; }));
  // The simulator must also see the link go, which proves that the socket was closed and not just
  // the state changed.
  ASSERT_TRUE(spinUntil([&] { return simulator.clientCount() == 0; }));
  EXPECT_EQ(button->button()->text(), QStringLiteral("Подключить"));
  EXPECT_FALSE(button->glow()->isActive());
  EXPECT_FALSE(speed->isEnabled());
}

TEST_F(ConnectionPanelTest, ConnectButtonShowsTheSpinnerInWarnWhileReconnecting) {
  SessionController* session = startWith(SessionKind::tcpClient);
  auto* card = section<TcpClientSection>();
  // Reconnection must be on before the attempt, so that the failure leads to retries.
  QTest::mouseClick(card->reconnectRow(), Qt::LeftButton);
  test::ConnectionPanelFixture::typeAndEnter(card->portField(), QString::number(freePort()));  // nobody listens
  QTest::mouseClick(panel()->connectButton()->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::reconnecting; }));
  QCoreApplication::processEvents();
  ConnectButton* button = panel()->connectButton();
  EXPECT_EQ(button->button()->text(), QStringLiteral("Отключить"));
  EXPECT_EQ(button->iconName(), QString());  // the spinner
  EXPECT_TRUE(button->isSpinning());
  EXPECT_TRUE(button->glow()->isActive());
  // The glow is active here as it is when connected; only the colour tells the two states apart.
  EXPECT_EQ(button->glow()->color(), ThemeFade::shared().theme().palette().warn);
  // The host stays editable while reconnecting, and the change reaches the next attempt.
  EXPECT_TRUE(card->hostField()->isEnabled());
  // The same button ends the retries, although no connection was ever made.
  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::idle; }));
  // Settled, nothing turns or fades any more.
  EXPECT_TRUE(spinUntil([&] { return !button->isSpinning() && !button->isAnimating(); }));
  EXPECT_FALSE(button->glow()->isAnimating());
}

TEST_F(ConnectionPanelTest, SendCardFollowsTheSessionBothWays) {
  SessionController* session = startWith(SessionKind::tcpClient);
  SendSection* send = panel()->sendSection();
  EXPECT_TRUE(send->textBlock()->isOpen());
  QTest::mouseClick(send->hexButton(), Qt::LeftButton);
  EXPECT_EQ(session->sendSettings().mode, SendMode::hex);
  EXPECT_FALSE(send->textBlock()->isOpen());
  // The block is closed at once but stays visible until its folding ends.
  ASSERT_TRUE(spinUntil([&] { return send->textBlock()->isHidden(); }));

  // A change made elsewhere (the send bar) shows here at once.
  session->setSendSettings(session->sendSettings().copyWith({.mode = SendMode::text, .lineEnding = LineEnding::lf}));
  EXPECT_TRUE(send->textButton()->isChecked());
  EXPECT_TRUE(send->textBlock()->isOpen());
  // The controls used next lie in this block, so it has to be fully unfolded before they are
  // clicked.
  ASSERT_TRUE(spinUntil([&] { return !send->textBlock()->isAnimating(); }));
  EXPECT_EQ(send->endingChoice()->currentText(), QStringLiteral("LF (\\n)"));

  // The helper emits activated itself, because Qt does not emit that signal when the index is set
  // from code.
  choose(send->endingChoice(), QStringLiteral("CR (\\r)"));
  QTest::mouseClick(send->escapesRow(), Qt::LeftButton);
  QTest::mouseClick(send->keepInputRow(), Qt::LeftButton);
  // Read once after all three changes, so it also shows that no change undid an earlier one.
  const SendSettings now = session->sendSettings();
  EXPECT_EQ(now.lineEnding, LineEnding::cr);
  EXPECT_FALSE(now.expandEscapes);
  EXPECT_TRUE(now.keepInput);
  const Json saved = flushedDocument()["sessions"][0]["send"];
  EXPECT_EQ(saved["lineEnding"], "cr");
  EXPECT_EQ(saved["keepInput"], true);

  QTest::mouseClick(panel()->autoConnectRow(), Qt::LeftButton);
  EXPECT_TRUE(session->autoConnect());
  EXPECT_EQ(flushedDocument()["sessions"][0]["autoConnect"], true);
}

TEST_F(ConnectionPanelTest, BuildingPanelsNeverOpensAWindowOfItsOwn) {
  start();
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  // Adds one session of each kind, so the construction of every kind of card is covered.
  for (SessionKind kind : enumValues<SessionKind>()) sessions().addSession(kind);
  sessions().setActive(1);
  // A fixed pause, because the test looks for something that must not happen and there is no
  // condition to wait for.
  QTest::qWait(100);
  // A window that flashed up and went away would have taken the activation (and closed any open
  // menu) with it.
  EXPECT_EQ(QApplication::activeWindow(), window());
  // Hidden top-level widgets are allowed; only a visible one other than the main window fails.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_TRUE(top == window() || !top->isVisible()) << top->metaObject()->className();
  }
}

TEST_F(ConnectionPanelTest, EveryControlOfEveryKindHasAnAccessibleName) {
  start();
  for (SessionKind kind : enumValues<SessionKind>()) {
    sessions().addSession(kind);
    // From the second kind on, a panel may already exist, so its session is compared with the
    // active one too.
    ASSERT_TRUE(spinUntil([&] { return panel() != nullptr && panel()->session() == state().activeSession(); }));
    SCOPED_TRACE(int(kind));
    int checked = 0;
    // The search is recursive, so the line edits inside composite fields are checked as well.
    for (QWidget* widget : panel()->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                           qobject_cast<QComboBox*>(widget);
      if (!control) continue;
      ++checked;
      EXPECT_FALSE(accessibleName(widget).isEmpty()) << widget->metaObject()->className() << " "
                                                      << widget->objectName().toStdString();
    }
    // Guards against an empty pass: with no controls found, the loop above would check nothing. At
    // least nine are required for each kind.
    EXPECT_GT(checked, 8);
  }
}

}  // namespace
}  // namespace quorl
