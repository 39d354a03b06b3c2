// The SSH tunnel against a real OpenSSH sshd on loopback, with a loopback echo target behind it,
// and targets that hold back their reading for the flow-control checks.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCoroTask>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "fixtures/sshd_fixture.h"
#include "services/known_hosts.h"
#include "transport/host_key_refusal.h"
#include "ssh_test_support.h"
#include "transport/ssh_forward.h"
#include "transport/ssh_tunnel_transport.h"
#include "transport/ssh_user_files.h"

namespace quorl {
namespace {

using test::EchoTarget;
using test::IsolatedAppData;
using test::SshdFixture;
using test::StreamRecorder;
using test::waitUntil;

// Encrypts the locked keys, and is also searched for in what the tunnel publishes.
const QString kPassphrase = QStringLiteral("quorl-key-phrase");

class SshTunnelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skipReason = new QString(SshdFixture::unavailableReason());
    if (!skipReason->isEmpty()) return;
    // Only a missing facility skips; an sshd that is there but will not start fails each test.
    sshd = new SshdFixture;
  }
  static void TearDownTestSuite() {
    delete sshd;
    sshd = nullptr;
    delete skipReason;
    skipReason = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(skipReason->isEmpty()) << skipReason->toStdString();
    QString error;
    ASSERT_TRUE(sshd->start(&error)) << error.toStdString();  // after a test that killed it
  }
  void TearDown() override {
    if (transport) QCoro::waitFor(transport->dispose());
    transport.reset();
  }

  SshTunnelConfig passwordConfig() const {
    SshTunnelConfig config;
    config.sshHost = "127.0.0.1";
    config.sshPort = sshd->port();
    config.username = sshd->user().toStdString();
    config.password = sshd->password().toStdString();
    config.targetHost = "127.0.0.1";
    config.targetPort = echo.port();
    return config;
  }
  SshTunnelConfig keyConfig(const QString& keyPath, const QString& passphrase) const {
    SshTunnelConfig config = passwordConfig();
    config.password.clear();
    config.privateKeyPath = keyPath.toStdString();
    config.passphrase = passphrase.toStdString();
    return config;
  }

  // Opens a transport for `config` and waits for the attempt to end.
  StreamRecorder& openWith(const SshTunnelConfig& config) {
    // Assigning the transport first destroys the previous one while its recorder is still there to
    // take late signals. The next line then destroys that recorder, so a reference returned by an
    // earlier call is no longer valid.
    transport = std::make_unique<SshTunnelTransport>(config);
    // Attached before open(), so that the `connecting` status and the first notice are recorded
    // too.
    recorder = std::make_unique<StreamRecorder>(*transport);
    QCoro::waitFor(transport->open());
    // The result of the wait is not used: after a timeout the state is neither of the two, and the
    // caller's assertion on it fails.
    waitUntil([&] { return recorder->state() == LinkState::connected || recorder->state() == LinkState::error; });
    return *recorder;
  }

  // Sends `bytes` over the terminal's link and waits for the echo.
  bool roundTrip(const QByteArray& bytes) {
    // The recorder keeps adding to one buffer, so this marks where the new echo begins. After
    // "terminal" the next round trip is compared from byte 8.
    const qsizetype before = recorder->data.size();
    if (QCoro::waitFor(transport->send(bytes)) != bytes.size()) return false;
    // Waits for at least the expected number of bytes, then compares everything after the mark, so
    // surplus bytes fail the check as well.
    return waitUntil([&] { return recorder->data.size() >= before + bytes.size(); }) &&
           recorder->data.mid(before) == bytes;
  }

  static QString* skipReason;
  static SshdFixture* sshd;
  test::IsolatedHome home;
  // Declared before the transport and so destroyed after it: the data directory stays redirected
  // for the transport's whole life.
  IsolatedAppData appData;
  EchoTarget echo;
  std::unique_ptr<SshTunnelTransport> transport;
  std::unique_ptr<StreamRecorder> recorder;
};

QString* SshTunnelTest::skipReason = nullptr;
SshdFixture* SshTunnelTest::sshd = nullptr;

TEST_F(SshTunnelTest, PasswordLoginCarriesBytesBothWaysAndClosesToIdle) {
  const auto config = passwordConfig();
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  EXPECT_EQ(rec.statuses.back().peerCount, 1);
  // The gateway logged in an account the machine itself does not have.
  EXPECT_EQ(::getpwnam(sshd->user().toUtf8().constData()), nullptr);

  const QString fingerprint = sshd->hostKeyFingerprint();
  ASSERT_TRUE(fingerprint.startsWith("SHA256:"));
  const QStringList expected{
      QStringLiteral("SSH: подключаюсь к %1@127.0.0.1:%2").arg(sshd->user()).arg(sshd->port()),
      QStringLiteral("SSH: ключ хоста ssh-ed25519 ") + fingerprint,
      QStringLiteral("SSH: авторизация пройдена"),
      QStringLiteral("Туннель открыт: 127.0.0.1:%1").arg(echo.port()),
  };
  EXPECT_EQ(rec.notices, expected);
  EXPECT_EQ(rec.statuses.front().state, LinkState::connecting);

  EXPECT_TRUE(roundTrip(QByteArray("hello\x00\xff\r\n", 9)));
  QByteArray big(300 * 1024, '\0');
  for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  EXPECT_TRUE(roundTrip(big));

  // The first-seen host key is now trusted.
  const auto trusted = KnownHosts(appData.knownHostsPath()).find("127.0.0.1", sshd->port());
  ASSERT_TRUE(trusted.has_value());
  EXPECT_EQ(trusted->keyType, "ssh-ed25519");
  EXPECT_EQ(trusted->fingerprint, fingerprint);

  QCoro::waitFor(transport->close());
  waitUntil([&] { return rec.state() == LinkState::idle; });
  EXPECT_EQ(rec.notices.back(), QStringLiteral("Туннель закрыт"));
  EXPECT_EQ(rec.state(), LinkState::idle);
  EXPECT_TRUE(waitUntil([&] { return echo.openCount() == 0; }));
  EXPECT_EQ(test::sendFailure(*transport, "x"), "Туннель не открыт");
  EXPECT_FALSE(rec.everything().contains(sshd->password()));
}

// A loopback target on a thread of its own, so that it serves while the event loop is held up:
// `serve` gets each connection it accepts (only the first unless `everyOne`), one at a time.
class ThreadedTarget {
 public:
  ThreadedTarget(std::function<void(int)> serve, bool everyOne) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(_listener, 4) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    _port = ntohs(address.sin_port);
    _thread = std::thread([this, serve = std::move(serve), everyOne] {
      for (int peer; (peer = ::accept(_listener, nullptr, nullptr)) >= 0;) {
        serve(peer);
        ::close(peer);
        if (!everyOne) return;
      }
    });
  }
  ~ThreadedTarget() {
    ::shutdown(_listener, SHUT_RDWR);
    ::close(_listener);
    if (_thread.joinable()) _thread.join();
  }
  int port() const { return _port; }

  // Sends back what it reads.
  static void echo(int peer) {
    char buffer[16384];
    for (ssize_t got; (got = ::read(peer, buffer, sizeof buffer)) > 0;) {
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = ::write(peer, buffer + sent, size_t(got - sent));
        if (n <= 0) break;
        sent += n;
      }
    }
  }
  // Sends text lines until the peer goes.
  static void flood(int peer) {
    const QByteArray text = QByteArray("RX 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghij\n").repeated(1024);
    while (::send(peer, text.constData(), size_t(text.size()), MSG_NOSIGNAL) > 0) {
    }
  }

 private:
  int _listener = -1;
  int _port = 0;
  std::thread _thread;
};

TEST_F(SshTunnelTest, ReceivedBytesAreReadAndStampedWhileTheEventLoopIsBusy) {
  ThreadedTarget target(&ThreadedTarget::echo, false);
  ASSERT_GT(target.port(), 0);
  SshTunnelConfig config = passwordConfig();
  config.targetPort = target.port();
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  QByteArray received;
  std::vector<RowTime> arrivals;
  QObject::connect(transport.get(), &BaseTransport::data, [&](const QByteArray& bytes, RowTime arrived) {
    received += bytes;
    arrivals.push_back(arrived);
  });
  const QByteArray ping(64 * 1024, 'p');
  ASSERT_EQ(QCoro::waitFor(transport->send(ping)), ping.size());
  // The echo comes back while the event loop is held up: it is read off the gateway then, and
  // keeps that time when the loop hands it on later.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const RowTime resumed = rowTimeNow();
  ASSERT_TRUE(waitUntil([&] { return received.size() >= ping.size(); }));
  EXPECT_EQ(received, ping);
  ASSERT_FALSE(arrivals.empty());
  EXPECT_LT(arrivals.front(), resumed);
  QCoro::waitFor(transport->close());
}

// Ends the process when a step does not finish in time: a step that hangs in a join would
// otherwise hold the test until the runner's own time-out.
class Watchdog {
 public:
  Watchdog(const char* what, std::chrono::seconds limit)
      : _thread([this, what, limit] {
          std::unique_lock lock(_mutex);
          if (!_done.wait_for(lock, limit, [this] { return _finished; })) {
            std::fprintf(stderr, "watchdog: %s did not finish in %lld s\n", what, static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(_mutex);
      _finished = true;
    }
    _done.notify_one();
    _thread.join();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _done;
  bool _finished = false;
  std::thread _thread;
};

// The tunnel closes right after a reply came, and while the target floods it: the thread serving
// the session is awake then, and the close's last commands come in while it carries out the ones
// before. Each close returns, again and again.
TEST_F(SshTunnelTest, ClosingRightAfterAReplyOrDuringAFloodEndsTheServingThread) {
  ThreadedTarget flood(&ThreadedTarget::flood, true);
  ASSERT_GT(flood.port(), 0);
  for (int round = 0; round < 16; ++round) {
    SshTunnelConfig config = passwordConfig();
    const bool flooding = round % 4 == 3;
    if (flooding) config.targetPort = flood.port();
    StreamRecorder& rec = openWith(config);
    ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
    if (flooding) {
      ASSERT_TRUE(waitUntil([&] { return rec.data.size() >= 512 * 1024; })) << "round " << round;
      ASSERT_EQ(QCoro::waitFor(transport->send("x")), 1);
    } else {
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(roundTrip(QByteArray::number(i))) << "round " << round;
    }
    {
      const Watchdog watchdog("closing the tunnel", std::chrono::seconds(20));
      QCoro::waitFor(transport->close());
    }
    EXPECT_TRUE(waitUntil([&] { return rec.state() == LinkState::idle; })) << "round " << round;
  }
}

// The terminal takes a flood slower than the gateway brings it: the serving thread runs out of
// room again and again and waits for the event loop to hand on what it has. The flood goes on
// all the same, and what waits for the terminal stays within the bound.
TEST_F(SshTunnelTest, AFloodTakenSlowlyKeepsComingWithinTheBound) {
  ThreadedTarget target(&ThreadedTarget::flood, true);
  ASSERT_GT(target.port(), 0);
  SshTunnelConfig config = passwordConfig();
  config.targetPort = target.port();
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  qint64 received = 0;
  qint64 mostWaiting = 0;
  QObject::connect(transport.get(), &BaseTransport::data, [&](const QByteArray& bytes) {
    received += bytes.size();
    mostWaiting = std::max(mostWaiting, transport->mainBacklogBytes());
    // A slow terminal: a moment of work for every chunk.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  });
  constexpr qint64 kWanted = 48 * 1024 * 1024;
  QElapsedTimer quiet;
  quiet.start();
  qint64 seen = 0;
  while (received < kWanted) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (received != seen) {
      seen = received;
      quiet.restart();
    }
    ASSERT_LT(quiet.elapsed(), 10000) << "the flood stopped after " << received << " bytes";
  }
  // What was handed over and not yet taken, and at most about one channel window that libssh
  // holds back: far below the flood.
  EXPECT_LE(mostWaiting, 4 * 1024 * 1024);
  QCoro::waitFor(transport->close());
}

// Logs in with a key alone, once unencrypted and once with a passphrase, and checks that bytes
// pass and the passphrase is not published.
TEST_F(SshTunnelTest, KeyLoginPlainAndPassphraseProtected) {
  const QString plain = sshd->addClientKey("id_plain", {});
  const QString locked = sshd->addClientKey("id_locked", kPassphrase);
  ASSERT_FALSE(plain.isEmpty());
  ASSERT_FALSE(locked.isEmpty());
  struct Case {
    const char* name;
    QString path;
    QString passphrase;
  };
  for (const Case& c : {Case{"plain ed25519", plain, {}}, Case{"encrypted ed25519", locked, kPassphrase}}) {
    SCOPED_TRACE(c.name);
    StreamRecorder& rec = openWith(keyConfig(c.path, c.passphrase));
    ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
    EXPECT_TRUE(roundTrip("ping"));
    EXPECT_FALSE(rec.everything().contains(kPassphrase));
    QCoro::waitFor(transport->dispose());
  }
}

TEST_F(SshTunnelTest, FailuresWhileOpeningEndInErrorWithTheirDescription) {
  const QString locked = sshd->addClientKey("id_fail_locked", kPassphrase);
  const QString stranger = sshd->addClientKey("id_stranger", {}, /*authorize=*/false);
  const QString secretPassword = QStringLiteral("not-the-password-42");
  QTcpServer closedPort;  // a port that refuses: listened on once, then closed
  closedPort.listen(QHostAddress::LocalHost, 0);
  const int refusingPort = closedPort.serverPort();
  closedPort.close();

  struct Case {
    const char* name;
    std::function<SshTunnelConfig(SshTunnelConfig)> change;
    QString description;  // exact, or a prefix when `prefixOnly`
    bool prefixOnly = false;
  };
  const std::vector<Case> cases{
      {"wrong password", [&](SshTunnelConfig c) { c.password = secretPassword.toStdString(); return c; },
       "SSH: неверные учётные данные"},
      {"key the gateway does not know",
       [&](SshTunnelConfig c) { c.password.clear(); c.privateKeyPath = stranger.toStdString(); return c; },
       "SSH: неверные учётные данные"},
      {"key file missing",
       [&](SshTunnelConfig c) { c.privateKeyPath = "/nonexistent/id_ed25519"; return c; },
       "Файл ключа не найден"},
      {"encrypted key without passphrase",
       [&](SshTunnelConfig c) { c.privateKeyPath = locked.toStdString(); return c; },
       "Ключ зашифрован — нужна парольная фраза"},
      {"wrong passphrase",
       [&](SshTunnelConfig c) {
         c.privateKeyPath = locked.toStdString();
         c.passphrase = secretPassword.toStdString();
         return c;
       },
       "Неверная парольная фраза ключа"},
      {"gateway refuses the forward (PermitOpen)",
       [&](SshTunnelConfig c) { c.targetHost = "127.0.0.2"; return c; },
       "Не удалось открыть канал к цели: ", true},
      {"target refuses the connection",
       [&](SshTunnelConfig c) { c.targetPort = refusingPort; return c; },
       "Не удалось открыть канал к цели: ", true},
      {"gateway port closed",
       [&](SshTunnelConfig c) { c.sshPort = refusingPort; return c; },
       "Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamRecorder& rec = openWith(c.change(passwordConfig()));
    ASSERT_EQ(rec.state(), LinkState::error) << rec.notices.join('\n').toStdString();
    const QString message = rec.statuses.back().message.value_or(QString());
    if (c.prefixOnly) {
      EXPECT_TRUE(message.startsWith(c.description)) << message.toStdString();
      EXPECT_GT(message.size(), c.description.size()) << "the gateway's description is missing";
    } else {
      EXPECT_EQ(message, c.description);
    }
    EXPECT_EQ(rec.notices.back(), QStringLiteral("Туннель не поднялся: ") + message);
    EXPECT_FALSE(rec.sawState(LinkState::connected));
    EXPECT_FALSE(rec.everything().contains(secretPassword));
    EXPECT_FALSE(rec.everything().contains(sshd->password()));
    QCoro::waitFor(transport->dispose());
  }
  EXPECT_EQ(echo.openCount(), 0);
}

// The first connection stores the host key on first sight. After the sshd changes its key, the
// same address has to be refused until the stored key is forgotten.
TEST_F(SshTunnelTest, ChangedHostKeyIsRefused) {
  ASSERT_EQ(openWith(passwordConfig()).state(), LinkState::connected);
  const QString firstKey = sshd->hostKeyFingerprint();
  QCoro::waitFor(transport->dispose());

  QString error;
  ASSERT_TRUE(sshd->restartWithNewHostKey(&error)) << error.toStdString();
  // Makes sure that the key really changed; otherwise the second connection would be an ordinary
  // one.
  ASSERT_NE(sshd->hostKeyFingerprint(), firstKey);
  StreamRecorder& rec = openWith(passwordConfig());
  ASSERT_EQ(rec.state(), LinkState::error) << rec.notices.join('\n').toStdString();
  EXPECT_TRUE(rec.hasNotice(QStringLiteral("SSH: ключ хоста ssh-ed25519 ") + sshd->hostKeyFingerprint()));
  EXPECT_TRUE(rec.statuses.back().message->startsWith("SSH: ключ хоста не совпадает")) << rec.notices.join("\n").toStdString();
  // The message has to contain the trusted fingerprint, while the notice checked above shows the
  // one just offered.
  EXPECT_TRUE(rec.statuses.back().message->contains(firstKey));
  // The refusal names both keys, so that the window can offer to forget the trusted one.
  const auto refusal = HostKeyRefusal::fromStatus(*rec.statuses.back().message);
  // The status text has to be parseable again, since fromStatus() gets nothing but that text.
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->trustedFingerprint, firstKey);
  EXPECT_EQ(refusal->offeredFingerprint, sshd->hostKeyFingerprint());
  EXPECT_EQ(refusal->offeredType, QStringLiteral("ssh-ed25519"));
  // The refusal comes before login, so the authorisation notice must be absent.
  EXPECT_FALSE(rec.hasNotice(QStringLiteral("SSH: авторизация пройдена")));
  // The refused key did not replace the trusted one.
  EXPECT_EQ(KnownHosts(appData.knownHostsPath()).find("127.0.0.1", sshd->port())->fingerprint, firstKey);

  // Forgetting the gateway lets the new key be trusted.
  KnownHosts store(appData.knownHostsPath());
  // Goes through a store of its own; the next transport learns of the removal from the file.
  ASSERT_TRUE(store.forget("127.0.0.1", sshd->port()));
  QCoro::waitFor(transport->dispose());
  EXPECT_EQ(openWith(passwordConfig()).state(), LinkState::connected);
}

// Covers both ways the trusted keys can fail a connection: a file that cannot be parsed, and a new
// key that cannot be written. In both, the tunnel has to end in error before login.
TEST_F(SshTunnelTest, DamagedOrUnwritableTrustedKeysRefuseTheTunnel) {
  const QString path = appData.knownHostsPath();
  const QString dataDir = QFileInfo(path).absolutePath();
  ASSERT_TRUE(QDir().mkpath(dataDir));
  {
    // The block closes the file, which writes out the buffered bytes before the tunnel reads them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON cut off in the middle of an entry, so parsing fails. The entry names another host,
    // which shows that damage anywhere in the file stops the connection.
    file.write("{\"hosts\": [{\"host\": \"other\"");
  }
  StreamRecorder& rec = openWith(passwordConfig());
  ASSERT_EQ(rec.state(), LinkState::error) << rec.notices.join('\n').toStdString();
  EXPECT_EQ(rec.statuses.back().message, QStringLiteral("SSH: Файл доверенных ключей повреждён: ") + path);
  EXPECT_FALSE(rec.hasNotice(QStringLiteral("SSH: авторизация пройдена")));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"hosts\": [{\"host\": \"other\""));  // left for the user
  }
  QCoro::waitFor(transport->dispose());

  // A first-seen key that cannot be stored is refused, not trusted anew on every connection.
  // A file stands where the data directory should be (root ignores permission bits).
  ASSERT_TRUE(QDir(dataDir).removeRecursively());
  {
    QFile blocker(dataDir);
    // Opening for writing creates the empty file; nothing has to be written to it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  StreamRecorder& again = openWith(passwordConfig());
  ASSERT_EQ(again.state(), LinkState::error) << again.notices.join('\n').toStdString();
  EXPECT_TRUE(again.statuses.back().message->startsWith(QStringLiteral("SSH: Не удалось сохранить доверенный ключ в ") + path))
      << again.statuses.back().message->toStdString();
  EXPECT_FALSE(again.hasNotice(QStringLiteral("SSH: авторизация пройдена")));
}

// Contrasts two ways of losing an open tunnel: the target hanging up is a normal end without a
// message, while losing the gateway is an error with one.
TEST_F(SshTunnelTest, TargetClosingEndsIdleButGatewayDyingEndsInError) {
  StreamRecorder& rec = openWith(passwordConfig());
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  // closeAll() reaches only connections already accepted, so the target's side has to be there
  // first.
  ASSERT_TRUE(waitUntil([&] { return echo.openCount() == 1; }));
  echo.closeAll();
  // Waits for any departure from `connected`, so that a wrong end state is reported by the next
  // check rather than as a timeout.
  ASSERT_TRUE(waitUntil([&] { return rec.state() != LinkState::connected; }));
  EXPECT_EQ(rec.state(), LinkState::idle);
  EXPECT_EQ(rec.statuses.back().message, std::nullopt);
  EXPECT_EQ(rec.notices.back(), QStringLiteral("Туннель закрыт удалённой стороной"));
  EXPECT_EQ(test::sendFailure(*transport, "x"), "Туннель не открыт");
  QCoro::waitFor(transport->dispose());

  StreamRecorder& again = openWith(passwordConfig());
  ASSERT_EQ(again.state(), LinkState::connected) << again.notices.join('\n').toStdString();
  // The next test's SetUp starts the shared sshd again.
  sshd->kill();
  ASSERT_TRUE(waitUntil([&] { return again.state() != LinkState::connected; }));
  EXPECT_EQ(again.state(), LinkState::error);
  // Fatal, because the next line dereferences the message.
  ASSERT_TRUE(again.statuses.back().message.has_value());
  EXPECT_EQ(again.notices.back(), QStringLiteral("Туннель оборван: ") + *again.statuses.back().message);
  EXPECT_EQ(test::sendFailure(*transport, "x"), "Туннель не открыт");
}

// Two local clients and the terminal use the tunnel side by side; their bytes must stay apart, and
// one client leaving must not disturb the others.
TEST_F(SshTunnelTest, LocalClientsEachGetTheirOwnForwardBesideTheTerminal) {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  // The probe finds a free port and gives it up again so that the tunnel can listen on it. The
  // number has to be read before close().
  const int localPort = probe.serverPort();
  probe.close();
  auto config = passwordConfig();
  config.localPort = localPort;
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  EXPECT_TRUE(rec.hasNotice(QStringLiteral("Локальный порт 127.0.0.1:%1 проброшен").arg(localPort)));

  QTcpSocket first, second;
  first.connectToHost(QHostAddress::LocalHost, localPort);
  second.connectToHost(QHostAddress::LocalHost, localPort);
  const QString firstName = QStringLiteral("127.0.0.1:%1");
  // Three accepted connections at the target: one for the terminal and one for each local client.
  ASSERT_TRUE(waitUntil([&] {
    return first.state() == QAbstractSocket::ConnectedState &&
           second.state() == QAbstractSocket::ConnectedState && transport->localClientCount() == 2 &&
           echo.acceptedCount() == 3;
  })) << "every local client has a forward of its own";
  first.write("from first");
  second.write("from second");
  QByteArray firstGot, secondGot;
  EXPECT_TRUE(waitUntil([&] {
    // An echo may arrive in several pieces, so each poll adds what has come so far.
    firstGot += first.readAll();
    secondGot += second.readAll();
    return firstGot == "from first" && secondGot == "from second";
  }));
  EXPECT_TRUE(roundTrip("terminal"));
  EXPECT_EQ(rec.data, "terminal") << "the local clients' bytes never reach the terminal";

  // The client's own port number is what the tunnel sees as its peer, so it identifies the client
  // in the notices.
  const QString firstClient = firstName.arg(first.localPort());
  EXPECT_TRUE(waitUntil([&] {
    return rec.hasNotice(QStringLiteral("Локальный клиент %1 подключён к туннелю").arg(firstClient));
  }));
  first.disconnectFromHost();
  EXPECT_TRUE(waitUntil([&] {
    return rec.hasNotice(QStringLiteral("Локальный клиент %1 отключился").arg(firstClient));
  }));
  EXPECT_EQ(transport->localClientCount(), 1);
  // Of the three connections at the target, the one belonging to the departed client has to close,
  // which leaves two.
  EXPECT_TRUE(waitUntil([&] { return echo.openCount() == 2; }));
  second.write("still here");
  // Emptied so that the comparison below sees just the second echo.
  secondGot.clear();
  EXPECT_TRUE(waitUntil([&] { secondGot += second.readAll(); return secondGot == "still here"; }));
  EXPECT_TRUE(roundTrip("terminal again"));
  EXPECT_EQ(rec.state(), LinkState::connected);

  // Closing the tunnel lets the remaining local client go and frees the port.
  QCoro::waitFor(transport->close());
  EXPECT_TRUE(waitUntil([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
  // Listening here succeeds only if the tunnel has released the port.
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, localPort));
}

// Failing to get the local port costs a notice but not the tunnel: it still opens and the
// terminal's link works.
TEST_F(SshTunnelTest, LocalPortInUseLeavesTheTunnelUsable) {
  QTcpServer occupier;
  // Stays in scope until the test ends, so the port is taken during the whole attempt.
  ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost, 0));
  auto config = passwordConfig();
  config.localPort = occupier.serverPort();
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  const QString prefix = QStringLiteral("Не удалось занять локальный порт %1: ").arg(occupier.serverPort());
  const auto at = std::find_if(rec.notices.begin(), rec.notices.end(),
                               [&](const QString& n) { return n.startsWith(prefix); });
  ASSERT_NE(at, rec.notices.end());
  // The system's reason has to follow the prefix.
  EXPECT_GT(at->size(), prefix.size());
  // The opening notice comes last, so the failed listener did not end the attempt.
  EXPECT_EQ(rec.notices.back(), QStringLiteral("Туннель открыт: 127.0.0.1:%1").arg(echo.port()));
  // Port 0 stands for no local listener.
  EXPECT_EQ(transport->localListenerPort(), 0);
  EXPECT_TRUE(roundTrip("works"));
}

TEST_F(SshTunnelTest, CloseDuringAuthenticationEndsIdleWithoutFurtherWord) {
  // Built by hand instead of with openWith(), because the handler below has to be connected before
  // open() starts.
  transport = std::make_unique<SshTunnelTransport>(passwordConfig());
  recorder = std::make_unique<StreamRecorder>(*transport);
  bool closedAtHostKey = false;
  // The host-key notice is published just before authentication starts; close as it arrives.
  QObject::connect(transport.get(), &BaseTransport::notice, transport.get(), [&](const QString& text) {
    // The flag lets close() run once, even if a further notice starts the same way.
    if (text.startsWith("SSH: ключ хоста") && !closedAtHostKey) {
      closedAtHostKey = true;
      // Called from inside the transport's own signal, while open() is still under way. The
      // returned task is not kept; a QCoro task starts at once and runs on without an owner.
      transport->close();
    }
  });
  auto opening = transport->open();
  ASSERT_TRUE(waitUntil([&] { return closedAtHostKey && recorder->state() == LinkState::idle; }));
  // Lets the open() coroutine finish before the test goes on, so that a late step of it would show
  // in the checks below.
  QCoro::waitFor(opening);
  // Let anything late arrive, then check nothing did.
  QTcpSocket probe;
  // A new connection to the same sshd keeps the event loop running for a network exchange, which
  // gives delayed signals time to arrive.
  probe.connectToHost(QHostAddress::LocalHost, sshd->port());
  waitUntil([&] { return probe.state() == QAbstractSocket::ConnectedState; });
  EXPECT_EQ(recorder->state(), LinkState::idle);
  EXPECT_FALSE(recorder->sawState(LinkState::connected));
  EXPECT_FALSE(recorder->sawState(LinkState::error));
  // Not even the ordinary closing notice is expected, because the tunnel was never open.
  EXPECT_FALSE(recorder->hasNotice("Туннель закрыт"));
  EXPECT_FALSE(recorder->hasNotice("SSH: авторизация пройдена"));
  EXPECT_EQ(echo.acceptedCount(), 0);
}

TEST_F(SshTunnelTest, CloseWhileTheGatewayConnectionIsPendingEndsIdle) {
  auto config = passwordConfig();
  config.sshHost = "10.255.255.1";  // not routed: the TCP connection stays pending
  transport = std::make_unique<SshTunnelTransport>(config);
  recorder = std::make_unique<StreamRecorder>(*transport);
  auto opening = transport->open();
  // Makes sure that the attempt has begun, so that close() interrupts it rather than coming before
  // it.
  ASSERT_TRUE(waitUntil([&] { return recorder->state() == LinkState::connecting; }));
  QCoro::waitFor(transport->close());
  // The interrupted open() also has to return, not stay suspended on the connection.
  QCoro::waitFor(opening);
  // The limit of 2 seconds is far below a usual TCP connect timeout, so the state has to come from
  // close() and not from the attempt running out.
  EXPECT_TRUE(waitUntil([&] { return recorder->state() == LinkState::idle; }, 2000));
  EXPECT_FALSE(recorder->sawState(LinkState::error));
  EXPECT_FALSE(recorder->hasNoticeStarting("Туннель не поднялся"));
}

// A target whose connections the test drives itself: each accepted connection is kept, and
// reads only as much as the test lets it (nothing, at first).
class HeldTarget {
 public:
  // With this cap Qt stops taking bytes from the system once 16 KiB lie unread. The system's
  // receive buffer then fills, and TCP makes the sender wait.
  static constexpr qint64 kReadAheadBytes = 16 * 1024;

  HeldTarget() {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // Set as soon as the connection is taken, before the event loop can read ahead without a
        // limit.
        socket->setReadBufferSize(kReadAheadBytes);
        accepted.append(socket);
      }
    });
  }
  quint16 port() const { return _server.serverPort(); }
  // In order of acceptance, which the tests rely on when they pick a connection by index.
  QList<QPointer<QTcpSocket>> accepted;

 private:
  QTcpServer _server;
};

QByteArray floodPattern(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  // i * 13 alone repeats every 256 bytes; i / 4093 adds one more every 4093 bytes, so blocks
  // further apart differ. Byte 0 is 0, while byte 4096 is (53248 + 1) & 0xFF = 1, so two swapped
  // 4096-byte chunks would show.
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 13 + i / 4093) & 0xFF);
  return bytes;
}

// Runs the event loop for `ms` without the pauses of QTest's waits, so that bytes move at the
// loop's own pace.
void spin(int ms) {
  QEventLoop loop;
  // The timer is armed before exec() and fires inside the loop, which it then ends.
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Waits until `progress` stops moving for a second; false if it still moves after `ms`.
bool waitForStall(const std::function<qint64()>& progress, int ms = 90000) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = progress();
  // Counts checks in a row without change. Four of them, 250 ms apart, make up the second; any
  // movement starts the count again at 0.
  int quietChecks = 0;
  while (clock.elapsed() < ms) {
    spin(250);
    const qint64 now = progress();
    quietChecks = now == last ? quietChecks + 1 : 0;
    last = now;
    // A transfer that has finished looks just as still as one held back, so callers check
    // afterwards that something is left to send.
    if (quietChecks >= 4) return true;
  }
  return false;
}

// Reads from `socket` (without a read-ahead limit from now on) until `size` bytes arrived.
QByteArray readAll(QTcpSocket& socket, qsizetype size, int ms = 90000) {
  // 0 means no limit in Qt, so the socket takes in data freely again and the sender can go on.
  socket.setReadBufferSize(0);
  QByteArray got = socket.readAll();
  QElapsedTimer clock;
  clock.start();
  // On a timeout the shorter result is returned, and nothing is cut off when more than `size`
  // arrives, so callers compare the size themselves.
  while (got.size() < size && clock.elapsed() < ms) {
    spin(50);
    got += socket.readAll();
  }
  return got;
}

// Far more than every system buffer on the way holds, so that without flow control the
// transport's own queues would take most of it.
constexpr qsizetype kFloodBytes = 24 * 1024 * 1024;
// What the transport may hold for one stalled direction: the socket backlog bound, the forward's
// inbox and one chunk over, and at most one channel window that libssh keeps back.
constexpr qint64 kBacklogCeilingBytes = 4 * 1024 * 1024;

// The terminal sending `all` piece after piece, each after the previous one completed, until
// the end or the first failure.
class TerminalSender {
 public:
  // The flood of 24 MiB makes 96 such pieces. The size also enters the bound on the terminal's
  // backlog, since one piece may go over the limit.
  static constexpr qsizetype kPieceBytes = 256 * 1024;

  TerminalSender(SshTunnelTransport& transport, const QByteArray& all) {
    // Sending starts in the constructor, up to the first suspension, and goes on from the event
    // loop. The task is not kept, so the transport has to outlive the sending.
    _run(transport, all, _state);
  }
  qint64 sent() const { return _state->sent; }
  QString failure() const { return _state->failure; }

 private:
  // Shared between the sender and its coroutine, so that the coroutine can still write its result
  // after the sender is gone.
  struct State {
    qint64 sent = 0;
    QString failure;
  };
  // The bytes and the state are taken by value and so live in the coroutine's frame; the
  // constructor's reference would not be enough once it has returned.
  static QCoro::Task<> _run(SshTunnelTransport& t, QByteArray all, std::shared_ptr<State> state) {
    for (qsizetype at = 0; at < all.size(); at += kPieceBytes) {
      try {
        // Grows when a send completes, so a value that stands still means that a send is waiting.
        state->sent += co_await t.send(all.mid(at, kPieceBytes));
      } catch (const TransportStateError& e) {
        // The first failure ends the sending; later pieces are not tried.
        state->failure = e.text();
        co_return;
      }
    }
  }
  std::shared_ptr<State> _state = std::make_shared<State>();
};

// The target floods every connection at once, each on a thread of its own.
class FloodingTarget {
 public:
  FloodingTarget() : _target(std::make_unique<ThreadedTarget>([this](int peer) { _serve(peer); }, true)) {}
  ~FloodingTarget() {
    _target.reset();  // no connection comes in after this
    for (int peer : _peers) ::shutdown(peer, SHUT_RDWR);
    for (std::thread& thread : _threads) thread.join();
  }
  int port() const { return _target->port(); }

 private:
  void _serve(int peer) {
    std::lock_guard lock(_mutex);
    const int own = ::dup(peer);
    _peers.push_back(own);
    _threads.emplace_back([own] {
      ThreadedTarget::flood(own);
      ::close(own);
    });
  }
  std::mutex _mutex;
  std::vector<int> _peers;
  std::vector<std::thread> _threads;
  std::unique_ptr<ThreadedTarget> _target;
};

// A program on the local port reading as fast as it can, on a thread of its own.
class LocalReader {
 public:
  explicit LocalReader(quint16 port) : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    _thread = std::thread([this] {
      std::vector<char> buffer(256 * 1024);
      for (ssize_t got; (got = ::read(_fd, buffer.data(), buffer.size())) > 0;) received += got;
    });
  }
  ~LocalReader() {
    ::shutdown(_fd, SHUT_RDWR);
    if (_thread.joinable()) _thread.join();
    ::close(_fd);
  }
  std::atomic<qint64> received{0};

 private:
  int _fd;
  std::thread _thread;
};

class SshTunnelFlowTest : public SshTunnelTest {
 protected:
  // Opens the tunnel to `targetPort` with a local listener on a free port, which it gives.
  quint16 openWithLocalPort(int targetPort) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 localPort = probe.serverPort();
    probe.close();
    auto config = passwordConfig();
    config.targetPort = targetPort;
    config.localPort = localPort;
    openWith(config);
    return localPort;
  }
  // Opens the tunnel to `target` with a local listener and connects one local client.
  void openWithLocalClient(HeldTarget& target, QTcpSocket& client) {
    const quint16 localPort = openWithLocalPort(target.port());
    StreamRecorder& rec = *recorder;
    ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
    client.setReadBufferSize(HeldTarget::kReadAheadBytes);
    client.connectToHost(QHostAddress::LocalHost, localPort);
    // The first connection the target accepted is the terminal's link, the second the client's.
    ASSERT_TRUE(waitUntil([&] {
      return client.state() == QAbstractSocket::ConnectedState && target.accepted.size() == 2 &&
             transport->localClientCount() == 1;
    }));
    ASSERT_TRUE(waitUntil([&] {
      return rec.hasNoticeStarting(QStringLiteral("Локальный клиент ")) &&
             rec.notices.back().endsWith(QStringLiteral("подключён к туннелю"));
    }));
  }
};

// The target floods the terminal's link and a local client alike, and the terminal takes its
// share slowly, holding the event loop a while for each chunk. A turn of the loop is long then,
// and the local client gets all that waits for it in each such turn, not one piece of it.
TEST_F(SshTunnelFlowTest, LocalClientKeepsUpWithAFloodWhileTheTerminalHoldsTheLoop) {
  FloodingTarget target;
  ASSERT_GT(target.port(), 0);
  const quint16 localPort = openWithLocalPort(target.port());
  StreamRecorder& rec = *recorder;
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  qint64 terminal = 0;
  QObject::connect(transport.get(), &BaseTransport::data, [&](const QByteArray& bytes) {
    terminal += bytes.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  LocalReader reader(localPort);
  ASSERT_TRUE(waitUntil([&] { return reader.received > 0; }));
  const qint64 terminalBefore = terminal;
  const qint64 localBefore = reader.received;
  spin(3000);
  const qint64 toTerminal = terminal - terminalBefore;
  const qint64 toLocal = reader.received - localBefore;
  EXPECT_GT(toTerminal, 0);
  // Each turn hands the local client about as much as the terminal gets (the bound in flight of
  // either forward); one piece a turn would give it a small part of that.
  EXPECT_GE(2 * toLocal, toTerminal) << "local client " << toLocal << " bytes, terminal " << toTerminal;
  QCoro::waitFor(transport->close());
}

// Data flows from the target to a local client that leaves it unread. The pressure has to travel
// back through the tunnel until the target itself has to wait.
TEST_F(SshTunnelFlowTest, TargetFloodingALocalClientThatDoesNotReadIsHeldBack) {
  HeldTarget target;
  QTcpSocket client;
  // A fatal assertion inside the helper returns only from the helper. This macro stops the test as
  // well, before accepted[1] is used.
  ASSERT_NO_FATAL_FAILURE(openWithLocalClient(target, client));
  QTcpSocket& far = *target.accepted[1];

  const QByteArray flood = floodPattern(kFloodBytes);
  // The call returns at once: Qt queues the whole flood in the socket, and bytesToWrite() falls as
  // the system accepts it.
  far.write(flood);
  ASSERT_TRUE(waitForStall([&] { return far.bytesToWrite(); }));
  // Something has to be left over; a count of 0 would mean that the way to the client had
  // swallowed all 24 MiB.
  EXPECT_GT(far.bytesToWrite(), 0) << "the target was made to wait";
  EXPECT_LE(transport->localBacklogBytes(), kBacklogCeilingBytes);

  // The client reads: everything arrives, whole and in order.
  const QByteArray got = readAll(client, flood.size());
  EXPECT_EQ(got.size(), flood.size());
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two arrays of 24 MiB.
  EXPECT_TRUE(got == flood);
  EXPECT_EQ(recorder->data, QByteArray()) << "the client's traffic never reaches the terminal";
  EXPECT_EQ(recorder->state(), LinkState::connected);
}

// The reverse direction: the local client sends and the target leaves it unread, so the wait has
// to show in the client's own socket.
TEST_F(SshTunnelFlowTest, LocalClientFloodingATargetThatDoesNotReadIsHeldBack) {
  HeldTarget target;
  QTcpSocket client;
  ASSERT_NO_FATAL_FAILURE(openWithLocalClient(target, client));
  QTcpSocket& far = *target.accepted[1];

  const QByteArray flood = floodPattern(kFloodBytes);
  client.write(flood);
  ASSERT_TRUE(waitForStall([&] { return client.bytesToWrite(); }));
  EXPECT_GT(client.bytesToWrite(), 0) << "the client was made to wait";
  EXPECT_LE(transport->localBacklogBytes(), kBacklogCeilingBytes);

  // Reading at the target removes the blockage; the queued rest then has to arrive complete and in
  // order.
  const QByteArray got = readAll(far, flood.size());
  EXPECT_EQ(got.size(), flood.size());
  EXPECT_TRUE(got == flood);
}

// Here the wait shows in the coroutine: send() is expected to stay suspended while the outbox is
// full, instead of queueing without a bound.
TEST_F(SshTunnelFlowTest, TerminalSendsWaitWhileTheTargetDoesNotRead) {
  HeldTarget target;
  auto config = passwordConfig();
  config.targetPort = target.port();
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  // No local port is configured, so the terminal's link is the single connection, at index 0.
  ASSERT_TRUE(waitUntil([&] { return target.accepted.size() == 1; }));
  QTcpSocket& far = *target.accepted[0];

  const QByteArray flood = floodPattern(kFloodBytes);
  TerminalSender sender(*transport, flood);
  ASSERT_TRUE(waitForStall([&] { return sender.sent(); }));
  EXPECT_LT(sender.sent(), flood.size()) << "the sends were made to wait";
  // The bound allows for one whole piece on top of the outbox limit.
  EXPECT_LE(transport->mainBacklogBytes(),
            SshForward::kOutboxLimitBytes + TerminalSender::kPieceBytes);

  const QByteArray got = readAll(far, flood.size());
  EXPECT_EQ(got.size(), flood.size());
  EXPECT_TRUE(got == flood);
  // With the target reading again, the suspended sends have to resume and complete, all 24 MiB of
  // them, without a failure.
  EXPECT_EQ(sender.sent(), flood.size());
  EXPECT_EQ(sender.failure(), QString());
}

TEST_F(SshTunnelFlowTest, SendWaitingForRoomFailsWhenTheTunnelCloses) {
  HeldTarget target;
  auto config = passwordConfig();
  config.targetPort = target.port();
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();

  const QByteArray flood = floodPattern(kFloodBytes);
  TerminalSender sender(*transport, flood);
  ASSERT_TRUE(waitForStall([&] { return sender.sent(); }));
  // Makes sure that a send is still waiting; if all had completed, closing would have nothing to
  // interrupt.
  ASSERT_LT(sender.sent(), flood.size());
  QCoro::waitFor(transport->close());
  // The suspended send has to be woken by the closing and end in an exception, which the sender
  // records. That may happen after close() has returned, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return !sender.failure().isEmpty(); }));
  // The same text that a send on an already closed tunnel gives.
  EXPECT_EQ(sender.failure(), "Туннель не открыт");
  EXPECT_EQ(rec.state(), LinkState::idle);
}

// Sends made one after another without waiting for each (a user pressing Enter, quick commands
// in a row) while the target reads nothing: what they hold is bounded. Past the send queue's
// bound a send is refused whole with the text the send bar shows; every accepted send reaches
// the target whole and in order once it reads, and sends are taken again.
TEST_F(SshTunnelFlowTest, TerminalSendsPastTheQueueBoundAreRefusedUntilTheTargetReads) {
  HeldTarget target;
  auto config = passwordConfig();
  config.targetPort = target.port();
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  ASSERT_TRUE(waitUntil([&] { return target.accepted.size() == 1; }));
  QTcpSocket& far = *target.accepted[0];

  constexpr qsizetype kPiece = 256 * 1024;
  const QByteArray flood = floodPattern(kFloodBytes);
  auto failures = std::make_shared<QStringList>();
  auto completed = std::make_shared<int>(0);
  auto sendPiece = [](SshTunnelTransport& t, QByteArray piece, std::shared_ptr<QStringList> failed,
                      std::shared_ptr<int> done) -> QCoro::Task<> {
    try {
      co_await t.send(piece);
      ++*done;
    } catch (const TransportStateError& e) {
      failed->append(e.text());
    }
  };
  // A refused send fails inside the call; an accepted one may wait for room.
  qsizetype accepted = 0;
  QString refusal;
  qint64 queuedAtRefusal = -1;
  while (accepted + kPiece <= flood.size()) {
    const qint64 queued = transport->queuedSendBytes();
    sendPiece(*transport, flood.mid(accepted, kPiece), failures, completed);
    if (!failures->isEmpty()) {
      refusal = failures->takeFirst();
      queuedAtRefusal = queued;
      break;
    }
    accepted += kPiece;
  }
  ASSERT_FALSE(refusal.isEmpty()) << "all " << accepted << " bytes were queued for a target "
                                  << "that reads nothing";
  EXPECT_EQ(refusal, QStringLiteral("Очередь отправки заполнена: устройство не принимает данные"));
  EXPECT_LE(queuedAtRefusal, kSendQueueLimitBytes);
  EXPECT_GT(queuedAtRefusal + kPiece, kSendQueueLimitBytes) << "refused only when it did not fit";
  EXPECT_LE(transport->queuedSendBytes(), kSendQueueLimitBytes);

  // The target reads: the accepted sends go out, whole, in order, and none of the refused one.
  const QByteArray got = readAll(far, accepted);
  EXPECT_EQ(got.size(), accepted);
  EXPECT_TRUE(got == flood.left(accepted));
  EXPECT_TRUE(waitUntil([&] { return *completed == int(accepted / kPiece); }));
  EXPECT_TRUE(failures->isEmpty()) << failures->join('\n').toStdString();
  EXPECT_EQ(transport->queuedSendBytes(), 0);

  EXPECT_EQ(test::sendFailure(*transport, "again"), QString());
  EXPECT_EQ(readAll(far, 5), QByteArray("again"));
  EXPECT_EQ(rec.state(), LinkState::connected);
}

// A real ssh-agent on a socket of its own, for as long as it exists; SSH_AUTH_SOCK names it.
class Agent {
 public:
  Agent() {
    _socket = _dir.filePath(QStringLiteral("agent.sock"));
    _process.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), _socket});
    waitUntil([&] { return QFileInfo::exists(_socket) || _process.state() == QProcess::NotRunning; }, 5000);
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(_socket));
  }
  ~Agent() {
    qunsetenv("SSH_AUTH_SOCK");
    _process.kill();
    _process.waitForFinished(5000);
  }
  bool running() const { return QFileInfo::exists(_socket) && _process.state() == QProcess::Running; }
  // ssh-add with the passphrase given through SSH_ASKPASS, never on a command line.
  bool add(const QString& keyPath, const QString& passphrase) {
    const QString askpass = _dir.filePath(QStringLiteral("askpass.sh"));
    QFile script(askpass);
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write("#!/bin/sh\nprintf '%s\\n' \"$QUORL_TEST_PHRASE\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QProcess add;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), _socket);
    environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    environment.insert(QStringLiteral("QUORL_TEST_PHRASE"), passphrase);
    add.setProcessEnvironment(environment);
    add.setStandardInputFile(QProcess::nullDevice());
    add.start(QStringLiteral("ssh-add"), {keyPath});
    return add.waitForFinished(10000) && add.exitStatus() == QProcess::NormalExit && add.exitCode() == 0;
  }

 private:
  QTemporaryDir _dir;
  QString _socket;
  QProcess _process;
};

// A gateway already in the user's own known_hosts, written plainly or hashed, is trusted as ssh
// trusts it: nothing is asked of this program's store, and neither file is written.
TEST_F(SshTunnelTest, GatewayInTheUsersKnownHostsIsTrustedAndNeitherFileWritten) {
  const QByteArray line = QStringLiteral("[127.0.0.1]:%1 %2\n").arg(sshd->port()).arg(sshd->hostPublicKey()).toUtf8();
  for (const bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "plain");
    home.writeSshFile("known_hosts", line);
    const QString path = QDir(home.sshDir()).filePath("known_hosts");
    if (hashed) {
      QProcess keygen;
      keygen.start("ssh-keygen", {"-H", "-f", path});
      ASSERT_TRUE(keygen.waitForFinished(10000));
      QFile::remove(path + ".old");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_EQ(before.startsWith("|1|"), hashed);

    StreamRecorder& rec = openWith(passwordConfig());
    ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
    EXPECT_TRUE(rec.hasNotice(QStringLiteral("SSH: ключ хоста ssh-ed25519 ") + sshd->hostKeyFingerprint()));
    EXPECT_FALSE(KnownHosts(appData.knownHostsPath()).find("127.0.0.1", sshd->port()).has_value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    QCoro::waitFor(transport->dispose());
  }
}

// Another key in the user's known_hosts is refused as a changed key is, whatever this program's
// own store says, and the text says where the differing key is written.
TEST_F(SshTunnelTest, KeyDifferingFromTheUsersKnownHostsIsRefused) {
  const QString other = sshd->addClientKey("id_not_the_host", {}, /*authorize=*/false);
  QFile otherPublic(other + ".pub");
  ASSERT_TRUE(otherPublic.open(QIODevice::ReadOnly));
  const QByteArray otherLine = otherPublic.readAll();
  QString otherFingerprint;
  {
    QProcess keygen;
    keygen.start("ssh-keygen", {"-l", "-E", "sha256", "-f", other + ".pub"});
    ASSERT_TRUE(keygen.waitForFinished(10000));
    otherFingerprint = QString::fromUtf8(keygen.readAllStandardOutput()).section(' ', 1, 1);
  }
  // This program trusts the gateway's real key already; the user's file says otherwise.
  ASSERT_EQ(openWith(passwordConfig()).state(), LinkState::connected);
  QCoro::waitFor(transport->dispose());
  home.writeSshFile("known_hosts", QStringLiteral("[127.0.0.1]:%1 ").arg(sshd->port()).toUtf8() + otherLine);

  StreamRecorder& rec = openWith(passwordConfig());
  ASSERT_EQ(rec.state(), LinkState::error);
  const QString message = rec.statuses.back().message.value_or(QString());
  EXPECT_TRUE(message.startsWith("SSH: ключ хоста не совпадает с записанным в ~/.ssh/known_hosts")) << message.toStdString();
  EXPECT_TRUE(message.contains(otherFingerprint)) << message.toStdString();
  EXPECT_TRUE(message.contains(sshd->hostKeyFingerprint()));
  EXPECT_TRUE(rec.hasNotice("Туннель не поднялся: " + message));
  EXPECT_FALSE(rec.hasNotice(QStringLiteral("SSH: авторизация пройдена")));
  // Forgetting this program's key would not help: the window offers no such thing here.
  EXPECT_FALSE(HostKeyRefusal::fromStatus(message).has_value());
}

// With no key file named, or with a key whose passphrase only the agent holds, the user's
// ssh-agent logs in; an agent without the key does not, and the key's own failure stands.
TEST_F(SshTunnelTest, AgentLogsInWithoutAKeyFileOrWithoutItsPassphrase) {
  const QString locked = sshd->addClientKey("id_agent_locked", kPassphrase);
  Agent agent;
  ASSERT_TRUE(agent.running());

  SshTunnelConfig noKey = passwordConfig();
  noKey.password.clear();
  // Nothing is missing: the agent stands in for the password and the key.
  EXPECT_TRUE(SshTunnelTransport::missingFields(noKey).isEmpty());
  StreamRecorder& empty = openWith(noKey);
  EXPECT_EQ(empty.state(), LinkState::error);
  EXPECT_EQ(empty.statuses.back().message, QStringLiteral("SSH: неверные учётные данные"));
  StreamRecorder& lockedAlone = openWith(keyConfig(locked, {}));
  EXPECT_EQ(lockedAlone.statuses.back().message, QStringLiteral("Ключ зашифрован — нужна парольная фраза"));

  ASSERT_TRUE(agent.add(locked, kPassphrase));
  for (const SshTunnelConfig& config : {noKey, keyConfig(locked, {})}) {
    SCOPED_TRACE(config.privateKeyPath);
    StreamRecorder& rec = openWith(config);
    ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
    EXPECT_TRUE(roundTrip("agent"));
    EXPECT_FALSE(rec.everything().contains(kPassphrase));
    QCoro::waitFor(transport->dispose());
  }
}

// A gateway written as a Host alias of ~/.ssh/config takes its HostName, Port, User and
// IdentityFile from there; what the record fills in itself wins.
TEST_F(SshTunnelTest, HostAliasOfTheUsersConfigCompletesTheRecord) {
  const QString key = sshd->addClientKey("id_alias", {});
  home.writeSshFile("config", QStringLiteral("Host plant-gw\n"
                                             "  HostName 127.0.0.1\n"
                                             "  Port %1\n"
                                             "  User %2\n"
                                             "  IdentityFile %3\n"
                                             "Host hop-gw\n"
                                             "  HostName 127.0.0.1\n"
                                             "  ProxyJump plant-gw\n")
                                  .arg(sshd->port())
                                  .arg(sshd->user(), key)
                                  .toUtf8());
  SshTunnelConfig alias;
  alias.sshHost = "plant-gw";
  alias.targetHost = "127.0.0.1";
  alias.targetPort = echo.port();
  StreamRecorder& rec = openWith(alias);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString();
  EXPECT_TRUE(rec.hasNotice(QStringLiteral("SSH: подключаюсь к %1@127.0.0.1:%2").arg(sshd->user()).arg(sshd->port())));
  EXPECT_TRUE(roundTrip("alias"));
  // The trusted key is filed under the gateway as the record names it.
  EXPECT_TRUE(KnownHosts(appData.knownHostsPath()).find("plant-gw", 22).has_value());
  QCoro::waitFor(transport->dispose());

  struct Case {
    const char* name;
    SshTunnelConfig config;
    QString status;
  };
  SshTunnelConfig otherUser = alias;
  otherUser.username = "not-the-account";
  SshTunnelConfig otherKey = alias;
  otherKey.privateKeyPath = QDir(home.sshDir()).filePath("nowhere").toStdString();
  SshTunnelConfig otherPort = alias;
  otherPort.sshPort = 1;
  SshTunnelConfig hop = alias;
  hop.sshHost = "hop-gw";
  for (const Case& c : {Case{"the record's user", otherUser, "SSH: неверные учётные данные"},
                        Case{"the record's key", otherKey, "Файл ключа не найден"},
                        Case{"the record's port", otherPort, {}},
                        Case{"a jump", hop, {}}}) {
    SCOPED_TRACE(c.name);
    StreamRecorder& failed = openWith(c.config);
    ASSERT_EQ(failed.state(), LinkState::error) << failed.notices.join('\n').toStdString();
    if (!c.status.isEmpty()) {
      EXPECT_EQ(failed.statuses.back().message, c.status);
    }
  }
  EXPECT_TRUE(recorder->statuses.back().message->contains("ProxyJump")) << recorder->statuses.back().message->toStdString();
  EXPECT_TRUE(recorder->statuses.back().message->contains("hop-gw"));
  EXPECT_TRUE(recorder->hasNoticeStarting("SSH: подключаюсь к"));
}

// A gateway that logs in by keyboard-interactive only: its questions go, one by one, to the
// prompter; a lone password question takes the record's password; declining ends the log-in.
class SshKeyboardInteractiveTest : public SshTunnelTest {
 protected:
  static void SetUpTestSuite() {
    SshTunnelTest::SetUpTestSuite();
    if (sshd) sshd->setKeyboardInteractiveOnly(true);
  }
  static void TearDownTestSuite() { SshTunnelTest::TearDownTestSuite(); }
  void TearDown() override {
    SshTunnelTest::TearDown();
    SshTunnelTransport::setPrompter({});
  }
  // Answers every question with `answer` (none: declines) and keeps what it was asked.
  void answerWith(std::optional<QString> answer) {
    SshTunnelTransport::setPrompter([this, answer](SshPrompt prompt) -> QCoro::Task<std::optional<std::string>> {
      asked.push_back(prompt);
      if (!answer) co_return std::nullopt;
      co_return answer->toStdString();
    });
  }
  std::vector<SshPrompt> asked;
};

TEST_F(SshKeyboardInteractiveTest, QuestionsGoToThePrompterOneByOne) {
  SshTunnelConfig config = passwordConfig();
  config.password.clear();
  answerWith(sshd->password());
  StreamRecorder& rec = openWith(config);
  ASSERT_EQ(rec.state(), LinkState::connected) << rec.notices.join('\n').toStdString() << sshd->log().toStdString();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, QStringLiteral("Password: "));
  EXPECT_FALSE(asked[0].echo);
  EXPECT_EQ(asked[0].gateway, sshd->user() + "@127.0.0.1");
  EXPECT_TRUE(roundTrip("otp"));
  EXPECT_FALSE(rec.everything().contains(sshd->password()));
  QCoro::waitFor(transport->dispose());

  // The record's password answers the password question without asking.
  asked.clear();
  StreamRecorder& known = openWith(passwordConfig());
  ASSERT_EQ(known.state(), LinkState::connected) << known.notices.join('\n').toStdString();
  EXPECT_TRUE(asked.empty());
  QCoro::waitFor(transport->dispose());

  answerWith(std::nullopt);
  StreamRecorder& declined = openWith(config);
  ASSERT_EQ(declined.state(), LinkState::error);
  EXPECT_EQ(declined.statuses.back().message, QStringLiteral("SSH: вход отменён"));
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace quorl
