// The SSH cards of the connection panel against a real sshd: a gateway refused for showing
// another host key than the trusted one offers to forget the trusted key, after a confirmation,
// and the next connection then trusts the key it is shown.
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "fixtures/sshd_fixture.h"
#include "screens/connect_button.h"
#include "screens/ssh_section.h"
#include "services/known_hosts.h"
#include "ui/connection_panel_support.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;

// Drives one SSH tunnel session per test through the widgets of its card and compares three
// things: the session's link state, the key notice on the card and the stored host keys. Values
// must be typed before the connect button is clicked, and each click has to be followed by a wait
// on the link state, because the result arrives through the event loop. The first test walks
// through refusal, "No", "Yes" and a successful connection. The second one checks that a plain
// connection failure shows no notice. Waits for the SSH link may take up to 15 seconds.
constexpr int kSshWaitMs = 15000;

class ConnectionPanelSshTest : public test::ConnectionPanelFixture {
 protected:
  std::optional<TrustedHostKey> trusted(quint16 port) {
    return KnownHosts(KnownHosts::defaultFilePath()).find(QStringLiteral("127.0.0.1"), port);
  }

  // Types the gateway `sshd` (with its password when asked) and the target into the SSH cards.
  SshSection* fillGateway(const test::SshdFixture& sshd, quint16 targetPort, bool withPassword) {
    auto* card = section<SshSection>();
    typeAndEnter(card->hostField(), QStringLiteral("127.0.0.1"));
    typeAndEnter(card->portField(), QString::number(sshd.port()));
    typeAndEnter(card->userField(), sshd.user());
    if (withPassword) {
      card->passwordField()->setFocus();
      QTest::keyClicks(card->passwordField(), sshd.password());
    }
    typeAndEnter(card->targetField(), QStringLiteral("127.0.0.1"));
    typeAndEnter(card->targetPortField(), QString::number(targetPort));
    return card;
  }

  // The caller must have clicked the forget button already: this waits for the dialog and then
  // presses the named button in it.
  void answer(const QString& buttonName) {
    auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("confirmForgetKey"));
    ASSERT_NE(dialog, nullptr);
    auto* button = dialog->findChild<QPushButton*>(buttonName);
    ASSERT_NE(button, nullptr);
    button->click();
    // The dialog has to be gone before returning, since the test opens it twice under the same
    // name and the next call must not find the old one.
    ASSERT_TRUE(spinUntil([&] { return test::findTopLevel(QStringLiteral("confirmForgetKey")) == nullptr; }));
  }
};

TEST_F(ConnectionPanelSshTest, ForgettingAChangedGatewayKeyLetsTheNextConnectionTrustTheNewOne) {
  const QString unavailable = test::SshdFixture::unavailableReason();
  ASSERT_TRUE(unavailable.isEmpty()) << unavailable.toStdString();
  test::SshdFixture sshd;
  QString error;
  ASSERT_TRUE(sshd.start(&error)) << error.toStdString();
  QTcpServer target;
  ASSERT_TRUE(target.listen(QHostAddress::LocalHost, 0));

  SessionController* session = startWith(SessionKind::sshTunnel);
  auto* card = fillGateway(sshd, target.serverPort(), /*withPassword=*/true);

  // The gateway was known under another key.
  const QString stale = QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_TRUE(KnownHosts(KnownHosts::defaultFilePath())
                  .trust({QStringLiteral("127.0.0.1"), sshd.port(), QStringLiteral("ssh-ed25519"), stale}));
  EXPECT_TRUE(card->keyNotice()->isHidden());

  ConnectButton* button = panel()->connectButton();
  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::error; }, kSshWaitMs));
  ASSERT_TRUE(spinUntil([&] { return !card->keyNotice()->isHidden(); }));
  EXPECT_TRUE(card->keyNoticeText()->accessibleName().contains(stale));
  EXPECT_TRUE(card->keyNoticeText()->accessibleName().contains(sshd.hostKeyFingerprint()));
  EXPECT_TRUE(card->keyNoticeText()->text().remove('\n').contains(sshd.hostKeyFingerprint()));
  // The notice fits the panel: nothing pushes the cards wider than the panel's column.
  EXPECT_LE(panel()->widget()->width(), panel()->viewport()->width());
  EXPECT_EQ(trusted(sshd.port())->fingerprint, stale);  // a refusal replaces nothing
  EXPECT_TRUE(card->hostField()->isEnabled());

  // "No" keeps the trusted key, and a second attempt is refused again.
  card->forgetKeyButton()->click();
  answer(QStringLiteral("forgetKeyNo"));
  EXPECT_EQ(trusted(sshd.port())->fingerprint, stale);
  EXPECT_FALSE(card->keyNotice()->isHidden());

  card->forgetKeyButton()->click();
  answer(QStringLiteral("forgetKeyYes"));
  ASSERT_TRUE(spinUntil([&] { return card->keyNotice()->isHidden(); }));
  EXPECT_FALSE(trusted(sshd.port()).has_value());

  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::connected; }, kSshWaitMs))
      << session->linkStatus().message.value_or(QString()).toStdString();
  EXPECT_EQ(trusted(sshd.port())->fingerprint, sshd.hostKeyFingerprint());
  EXPECT_FALSE(card->hostField()->isEnabled());
  EXPECT_FALSE(card->passwordField()->isEnabled());
  EXPECT_TRUE(card->keyNotice()->isHidden());
  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::idle; }, kSshWaitMs));
}

TEST_F(ConnectionPanelSshTest, OtherFailuresOfferNoKeyToForget) {
  // Listening and closing again yields a port number that was free a moment ago, so the connection
  // should find no listener there.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  SessionController* session = startWith(SessionKind::sshTunnel);
  auto* card = section<SshSection>();
  typeAndEnter(card->hostField(), QStringLiteral("127.0.0.1"));
  typeAndEnter(card->portField(), QString::number(port));
  typeAndEnter(card->userField(), QStringLiteral("nobody"));
  typeAndEnter(card->targetField(), QStringLiteral("127.0.0.1"));
  typeAndEnter(card->targetPortField(), QStringLiteral("1"));
  card->passwordField()->setFocus();
  QTest::keyClicks(card->passwordField(), QStringLiteral("x"));
  QTest::mouseClick(panel()->connectButton()->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::error; }, kSshWaitMs));
  // Lets queued events run first, so a notice that came just after the error state would be seen.
  QCoreApplication::processEvents();
  EXPECT_TRUE(card->keyNotice()->isHidden());
}

// A gateway that logs in by keyboard-interactive only, with the panel's password left empty: its
// question comes up in the window's dialog, hidden as typed; the answer logs in and stays
// nowhere. Cancelling ends the attempt with its own text.
TEST_F(ConnectionPanelSshTest, GatewayQuestionsAreAskedInTheWindowsDialog) {
  const QString unavailable = test::SshdFixture::unavailableReason();
  ASSERT_TRUE(unavailable.isEmpty()) << unavailable.toStdString();
  // The user's own ~/.ssh stays out of it.
  QTemporaryDir home;
  const QByteArray savedHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(home.path()));
  const auto restoreHome = qScopeGuard([&] { qputenv("HOME", savedHome); });
  test::SshdFixture sshd;
  sshd.setKeyboardInteractiveOnly(true);
  QString error;
  ASSERT_TRUE(sshd.start(&error)) << error.toStdString();
  QTcpServer target;
  ASSERT_TRUE(target.listen(QHostAddress::LocalHost, 0));

  SessionController* session = startWith(SessionKind::sshTunnel);
  auto* card = fillGateway(sshd, target.serverPort(), /*withPassword=*/false);
  ConnectButton* button = panel()->connectButton();

  for (const bool answerIt : {false, true}) {
    SCOPED_TRACE(answerIt ? "answered" : "cancelled");
    QTest::mouseClick(button->button(), Qt::LeftButton);
    auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("sshPromptDialog"));
    ASSERT_NE(dialog, nullptr) << session->linkStatus().message.value_or(QString()).toStdString();
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("sshPromptAnswer"));
    auto* question = dialog->findChild<QLabel*>(QStringLiteral("sshPromptQuestion"));
    ASSERT_TRUE(field && question);
    EXPECT_EQ(question->text(), QStringLiteral("Password:"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Password:"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->accessibleName().contains(sshd.user() + "@127.0.0.1"));
    EXPECT_EQ(session->linkStatus().state, LinkState::connecting);
    if (!answerIt) {
      QTest::keyClick(field, Qt::Key_Escape);
      ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::error; }, kSshWaitMs));
      EXPECT_EQ(session->linkStatus().message, QStringLiteral("SSH: вход отменён"));
      continue;
    }
    field->setFocus();
    QTest::keyClicks(field, sshd.password());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::connected; }, kSshWaitMs))
        << session->linkStatus().message.value_or(QString()).toStdString();
  }
  // The answer went to the gateway only: not into the record, nor into the panel.
  const SshTunnelConfig* record = session->connection().as<SshTunnelConfig>();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->password.empty());
  EXPECT_TRUE(card->passwordField()->text().isEmpty());
  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::idle; }, kSshWaitMs));
}

}  // namespace
}  // namespace quorl
