// `quorl monitor` and `quorl speedtest` end to end, as child processes against loopback peers.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "fixtures/sshd_fixture.h"
#include "models/json.h"
#include "session/session_fixtures.h"

namespace quorl {
namespace {

using test::LoopbackPeer;
using test::waitUntil;

// Time limit in milliseconds for a child to start, to end or to show an expected text. It is wide
// because some runs include an SSH log-in.
constexpr int kProcessMs = 15000;

struct RunResult {
  // Stays -1 until the child has ended, a value that none of the expected statuses 0, 1 and 2 can
  // be mistaken for.
  int exitCode = -1;
  // The bytes are kept as the child wrote them, so the Russian texts compare directly with the
  // UTF-8 literals in the tests.
  std::string out;
  std::string err;
};

// Runs `quorl ARGS` with `input` on stdin (then closed), serving the peers on the event loop.
RunResult runQuorl(const QStringList& args, const QByteArray& input,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProgram(QStringLiteral(QUORL_CLI_PATH));
  process.setArguments(args);
  process.start();
  // An EXPECT, because a function that returns a value cannot use ASSERT macros.
  EXPECT_TRUE(process.waitForStarted(kProcessMs));
  process.write(input);
  // The channel closes only after the buffered input has been written. The end of input is what
  // lets `quorl monitor` finish by itself.
  process.closeWriteChannel();
  RunResult run;
  // The peers live on this thread. A blocking waitForFinished() would leave them unserved, and a
  // child waiting for its echo would never end.
  const bool finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, kProcessMs);
  EXPECT_TRUE(finished) << "quorl " << args.join(' ').toStdString() << " did not end";
  if (!finished) {
    process.kill();
    // The killed child is waited for, so that the exit code and the output below are read from a
    // finished process.
    process.waitForFinished();
  }
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

QString connectionTo(quint16 port) {
  return QStringLiteral(R"({"kind":"tcpClient","host":"127.0.0.1","port":%1})").arg(port);
}

TEST(MonitorCli, EchoPeerRowsStatusesAndAnEmptyLine) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  // The empty line is not sent, as the send bar never sends an empty input.
  const RunResult run = runQuorl({"monitor", "--connection", connectionTo(echo.port())},
                           "hello\n\nпривет\n");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Position 0 means that the notice is the very first output, ahead of any row.
  const auto connectedNotice = run.out.find("--- Подключено к 127.0.0.1:" + std::to_string(echo.port()));
  EXPECT_EQ(connectedNotice, 0u) << run.out;
  // Sent rows and echoed rows, each once; the replies may come after the next send.
  for (const char* row : {"\n>> hello\n", "\nhello\n", "\n>> привет\n", "\nпривет\n"}) {
    const auto at = run.out.find(row);
    EXPECT_NE(at, std::string::npos) << row << " missing in\n" << run.out;
    EXPECT_EQ(run.out.find(row, at + 1), std::string::npos) << row << " printed twice";
  }
  EXPECT_TRUE(run.out.ends_with("\n--- Соединение закрыто\n")) << run.out;
  // The whole of stderr is compared, so the order of the statuses counts and the blank line must
  // cause exactly one refusal between them.
  EXPECT_EQ(run.err, "connecting\nconnected\nНечего отправлять\nidle\n");
  // Each line goes out with CR LF in place of its line feed, and the blank line adds nothing.
  EXPECT_EQ(echo.received(), "hello\r\nпривет\r\n");
}

TEST(MonitorCli, HexViewTimestampsAndAFailingSend) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  const RunResult run = runQuorl({"monitor", "--connection", connectionTo(echo.port()), "--view", "hex",
                            "--send", R"({"mode":"hex"})", "--timestamps"},
                           "41 42 0D\n7G\n");
  // A line that cannot be sent is reported on stderr but does not change the exit status.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("] > 00000000  41 42 0D"), std::string::npos) << run.out;
  // The hex column is 47 characters wide, room for 16 bytes with a space between each two (32 +
  // 15). Three bytes take 8, so 39 spaces fill it up before the text column, where the carriage
  // return is shown as a dot.
  const std::string rxRow = "] < 00000000  " + std::string("41 42 0D").append(47 - 8, ' ') + "  AB.\n";
  EXPECT_NE(run.out.find(rxRow), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Недопустимый символ \"G\" в HEX-строке\n"), std::string::npos) << run.err;
}

TEST(MonitorCli, ARefusedLinkEndsWithStatusOne) {
  quint16 closedPort = 0;
  {
    LoopbackPeer gone;
    // The port comes from a listener that is closed at the end of this block. That gives a number
    // that was just valid and on which nobody listens any more, so a connection is refused.
    closedPort = gone.port();
  }
  const RunResult run = runQuorl({"monitor", "--connection", connectionTo(closedPort)}, "x\n");
  // Status 1 stands for a link that failed; a bad command line gives 2.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Нет соединения\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("--- Не удалось подключиться: "), std::string::npos) << run.out;
}

TEST(MonitorCli, ALinkThatNeverComesUpStillTakesItsInputAndEnds) {
  quint16 closedPort = 0;
  {
    LoopbackPeer gone;
    closedPort = gone.port();
  }
  // Retries the closed port for ever: the link never connects, nor does it stay in error.
  const QString retrying =
      QStringLiteral(R"({"kind":"tcpClient","host":"127.0.0.1","port":%1,)"
                     R"("autoReconnect":true,"reconnectDelayMs":200})")
          .arg(closedPort);
  // With reconnecting on, no final error ends the run, so it must end because its input does.
  const RunResult run = runQuorl({"monitor", "--connection", retrying}, "first\nsecond\n");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("reconnecting"), std::string::npos) << run.err;
  const auto firstRefusal = run.err.find("Нет соединения\n");  // one for each line
  ASSERT_NE(firstRefusal, std::string::npos) << run.err;
  // Searching from one byte past the first message makes sure that a second one is found, not the
  // same one again.
  EXPECT_NE(run.err.find("Нет соединения\n", firstRefusal + 1), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find(">> "), std::string::npos) << "nothing was sent: " << run.out;
}

TEST(QuorlMessages, TheToolkitsOwnTextsReachTheUserInRussian) {
  quint16 closedPort = 0;
  {
    LoopbackPeer gone;
    closedPort = gone.port();
  }
  // Holds its port until the test ends, so the simulator started below finds the address taken.
  // Port 0 lets the system choose a free one.
  QTcpServer occupant;
  ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
  struct Case {
    const char* name;
    QStringList args;
    // Tells which stream must carry the text; only that stream is searched.
    bool onStdout;
    std::string russian;
    // A piece of the untranslated text, which must not appear in the same stream.
    std::string english;
  };
  const std::vector<Case> cases = {
      {"a refused connection", {"monitor", "--connection", connectionTo(closedPort)}, true,
       "--- Не удалось подключиться: Отказано в соединении\n", "refused"},
      {"a port in use", {"sim", "--listen", QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort())},
       false, ": Адрес уже используется\n", "in use"},
      {"the parser's help", {"encode", "--help"}, true, "Использование: quorl encode [", "Usage"},
  };
  for (const Case& c : cases) {
    const RunResult run = runQuorl(c.args, {});
    const std::string& text = c.onStdout ? run.out : run.err;
    EXPECT_NE(text.find(c.russian), std::string::npos) << c.name << ":\n" << text;
    EXPECT_EQ(text.find(c.english), std::string::npos) << c.name << ":\n" << text;
  }
}

TEST(MonitorCli, SigtermEndsItAtOnceWithTheLinkClosed) {
  LoopbackPeer peer;
  QProcess process;
  process.setProgram(QStringLiteral(QUORL_CLI_PATH));
  process.setArguments({"monitor", "--connection", connectionTo(peer.port())});
  process.start();  // stdin stays open: without the signal it would wait for input
  ASSERT_TRUE(process.waitForStarted(kProcessMs));
  QByteArray err;
  ASSERT_TRUE(waitUntil([&] {
    // Each read hands over only what is new, so the pieces are collected until the status is
    // complete.
    err += process.readAllStandardError();
    return err.contains("connected\n");
  }));
  // The child can report the connection before this side has accepted it, and clients()[0] below
  // needs the accepted socket.
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));
  // Without a line end this row is still open when the signal comes. The closing notice must
  // nevertheless end the output on a line of its own.
  peer.clients()[0]->write("open row");
  process.terminate();
  ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 3000));
  // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows that
  // the child caught the signal and ended by itself.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const std::string out = process.readAllStandardOutput().toStdString();
  EXPECT_TRUE(out.ends_with("--- Соединение закрыто\n")) << out;
}

TEST(MonitorCli, BadArgumentsAreUsageErrors) {
  // Status 2 is kept for a command line that cannot be used: here no connection, JSON that is not
  // an object, an unknown view and a duration of zero.
  EXPECT_EQ(runQuorl({"monitor"}, {}).exitCode, 2);
  EXPECT_EQ(runQuorl({"monitor", "--connection", "[1]"}, {}).exitCode, 2);
  EXPECT_EQ(runQuorl({"monitor", "--connection", "{}", "--view", "table"}, {}).exitCode, 2);
  EXPECT_EQ(runQuorl({"speedtest", "--connection", "{}", "--seconds", "0"}, {}).exitCode, 2);
}

// JSON given on the command line is read like a stored file: a text past the reader's limits
// or with a number past a double is refused with its reason, in Russian, before anything starts.
TEST(MonitorCli, JsonArgumentsThatCannotBeReadAreRefusedWithTheReason) {
  // 200 nested arrays go well past the limit of 128 levels that the message names.
  const QString deep = QStringLiteral(R"({"kind":"tcpClient","x":%1%2})").arg(QString(200, '['), QString(200, ']'));
  // In the first case 1e400 is beyond the largest double, about 1.8e308. Counted from 1, the
  // number fills bytes 28 to 32 of the argument, so the message points at its last digit.
  const struct {
    QStringList args;
    const char* message;  // the start of stderr
  } cases[] = {
      {{"monitor", "--connection", R"({"kind":"tcpClient","port":1e400})"},
       "quorl monitor: --connection: число вне допустимого диапазона (байт 32)"},
      {{"speedtest", "--connection", deep}, "quorl speedtest: --connection: JSON вложен глубже 128 уровней"},
      {{"monitor", "--connection", "[1]"}, "quorl monitor: --connection: не объект JSON"},
      {{"monitor", "--connection", R"({"kind":"tcpClient","port":"502"})"},
       "quorl monitor: --connection: ключ \"port\": ожидается целое число, а здесь текст"},
      {{"monitor", "--connection", "{}", "--display", R"({"fontSize":-1e999})"},
       "quorl monitor: --display: число вне допустимого диапазона"},
      {{"monitor", "--connection", "{}", "--send", R"({"mode":)"}, "quorl monitor: --send: JSON оборван"},
  };
  for (const auto& c : cases) {
    const RunResult run = runQuorl(c.args, {});
    EXPECT_EQ(run.exitCode, 2) << c.message;
    // The reason must be the first thing on stderr; a "connecting" before it would mean that the
    // link had already been started.
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
  }
}

// An SSH tunnel record for `user` to `targetPort` through the gateway at `sshPort`, without a
// password.
QString sshConnection(const QString& user, quint16 sshPort, quint16 targetPort, const QString& extra = {}) {
  // Each arg() fills the lowest marker left, so the calls must keep the order of %1 to %4. `extra`
  // lands directly behind the target port and therefore has to begin with a comma when it is not
  // empty.
  return QStringLiteral(R"({"kind":"sshTunnel","sshHost":"127.0.0.1","sshPort":%1,"username":"%2",)"
                        R"("targetHost":"127.0.0.1","targetPort":%3%4})")
      .arg(sshPort)
      .arg(user)
      .arg(targetPort)
      .arg(extra);
}

TEST(MonitorCli, SecretsOnTheCommandLineAreRefusedUnseen) {
  const QString secret = QStringLiteral("s3cret-on-argv");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The variable may exist in the environment of whoever runs the tests, so it is removed to make
  // "not set" certain.
  environment.remove(QStringLiteral("QUORL_TEST_UNSET"));
  struct Case {
    const char* name;
    QStringList args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"password in the record",
       {"monitor", "--connection", sshConnection("eng", 22, 502, R"(,"password":")" + secret + QLatin1Char('"'))},
       "пароль в --connection не принимается"},
      {"passphrase in the record",
       {"speedtest", "--connection",
        sshConnection("eng", 22, 502, R"(,"privateKeyPath":"/k","passphrase":")" + secret + QLatin1Char('"'))},
       "парольная фраза в --connection не принимается"},
      {"variable not set",
       {"monitor", "--connection", sshConnection("eng", 22, 502), "--password-env", "QUORL_TEST_UNSET"},
       "переменная окружения «QUORL_TEST_UNSET» не задана"},
  };
  for (const Case& c : cases) {
    const RunResult run = runQuorl(c.args, {}, environment);
    EXPECT_EQ(run.exitCode, 2) << c.name;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    // An empty stdout shows that not even a connection notice was printed before the refusal.
    EXPECT_EQ(run.out, "") << c.name;
    // The refusal must name the field without quoting its value.
    EXPECT_EQ(run.err.find(secret.toStdString()), std::string::npos) << c.name;
  }
}

// TEST_F takes the suite name from a class, so this one only gives RunningSshdTest and its `sshd`
// a name for the monitor tests.
class MonitorSshCli : public test::RunningSshdTest {};

TEST_F(MonitorSshCli, SecretsComeFromTheNamedEnvironmentVariables) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  const QString passphrase = QStringLiteral("quorl-key-phrase");
  const QString keyPath = sshd.addClientKey(QStringLiteral("monitor_key"), passphrase);
  ASSERT_FALSE(keyPath.isEmpty());
  struct Case {
    const char* name;
    QString extra;  // record fields
    // Names the option that tells the child which variable to read. Both cases use the same
    // variable and differ in what it holds.
    QString option;
    QString secret;
  };
  const std::vector<Case> cases = {
      {"password", {}, "--password-env", sshd.password()},
      {"key passphrase", QStringLiteral(R"(,"privateKeyPath":"%1")").arg(keyPath),
       "--passphrase-env", passphrase},
  };
  for (const Case& c : cases) {
    // A directory for each case, so that a host key stored by the first run cannot influence the
    // second.
    QTemporaryDir data;  // the trusted host keys of this run
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("QUORL_TEST_SECRET"), c.secret);
    const RunResult run = runQuorl({"monitor", "--connection",
                                    sshConnection(sshd.user(), sshd.port(), echo.port(), c.extra), c.option,
                                    "QUORL_TEST_SECRET"},
                                   QByteArray(c.name) + "\n", environment);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err << run.out;
    // The case name doubles as the line that is sent, so the sent row, its echo and the bytes at
    // the target can each be tied to their run.
    EXPECT_NE(run.out.find("\n>> " + std::string(c.name) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n" + std::string(c.name) + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(c.secret.toStdString()), std::string::npos) << c.name;
    EXPECT_EQ(run.err.find(c.secret.toStdString()), std::string::npos) << c.name;
  }
  // Each run makes its own connection through the tunnel, so the peer's first and second clients
  // belong to the first and second case.
  EXPECT_EQ(echo.received(0), "password\r\n");
  EXPECT_EQ(echo.received(1), "key passphrase\r\n");
}

// A pseudo-terminal that a child process takes as its controlling terminal and stdin.
class Terminal {
 public:
  // O_NOCTTY keeps the test process from taking this terminal as its own. The other end cannot be
  // opened before grantpt() and unlockpt(); if a step fails, the path stays empty and ok() is
  // false.
  Terminal() : _master(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0) return;
    // ptsname() returns a buffer that a later call may overwrite, so the path is copied.
    _slavePath = ::ptsname(_master);
    ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    if (_master >= 0) ::close(_master);
  }
  bool ok() const { return !_slavePath.empty(); }
  // Must be called before the process is started. The output streams stay with QProcess, so what
  // the terminal shows can be told apart from stdout and stderr.
  void attachTo(QProcess& process) const {
    // The modifier runs in the child between fork and exec. There setsid() has to come first,
    // because only a session leader without a terminal can take one with TIOCSCTTY. The path is
    // captured beforehand by value, so nothing has to be allocated at that point.
    process.setChildProcessModifier([path = _slavePath] {
      ::setsid();
      const int slave = ::open(path.c_str(), O_RDWR);
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, STDIN_FILENO);
    });
  }
  // Bytes written to the master side reach the child as if they were typed.
  void type(const QByteArray& keys) const {
    [[maybe_unused]] const auto written = ::write(_master, keys.constData(), std::size_t(keys.size()));
  }
  // Everything the terminal showed so far.
  const QByteArray& shown() {
    char chunk[4096];
    // The master is non-blocking, so the loop ends when nothing more is waiting instead of hanging
    // the test.
    ssize_t got = 0;
    while ((got = ::read(_master, chunk, sizeof chunk)) > 0) _shown.append(chunk, got);
    return _shown;
  }

 private:
  int _master = -1;
  std::string _slavePath;
  // Reading takes bytes out of the terminal, so everything is gathered here and each call to
  // shown() gives the full text since the start.
  QByteArray _shown;
};

// `quorl monitor` through `sshd` on a terminal of its own, with `environment`: once the terminal
// shows `question`, the account's password is typed; once connected, a line is sent and must
// come back. The password is shown nowhere; `shownBefore` is what the terminal showed up to the
// question.
void answerOnTerminal(test::SshdFixture& sshd, const QProcessEnvironment& environment, const QByteArray& question,
                      QByteArray* shownBefore = nullptr) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());

  QProcess process;
  process.setProcessEnvironment(environment);
  terminal.attachTo(process);
  process.start(QStringLiteral(QUORL_CLI_PATH),
                {"monitor", "--connection", sshConnection(sshd.user(), sshd.port(), echo.port())});
  ASSERT_TRUE(process.waitForStarted(kProcessMs));
  // The password may be typed only once the question is there; before that the terminal could
  // still be echoing its input.
  ASSERT_TRUE(waitUntil([&] { return terminal.shown().contains(question); }, kProcessMs))
      << terminal.shown().toStdString() << process.readAllStandardError().toStdString();
  // Copied before the password is typed, since shown() returns a buffer that keeps growing.
  if (shownBefore) *shownBefore = terminal.shown();
  const QByteArray password = sshd.password().toUtf8();
  terminal.type(password + "\n");
  QByteArray err;
  ASSERT_TRUE(waitUntil([&] {
    err += process.readAllStandardError();
    return err.contains("connected\n");
  }, kProcessMs)) << err.toStdString() << sshd.log().toStdString();
  // The control character counts as end of input only at the start of a line, which is why it
  // follows the line break.
  terminal.type("ping\n\x04");  // a line, then the end of the input
  ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, kProcessMs));
  err += process.readAllStandardError();
  const QByteArray out = process.readAllStandardOutput();

  EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
  // An exact match also proves that the typed password was not passed on to the target as a line.
  EXPECT_EQ(echo.received(), "ping\r\n");
  EXPECT_TRUE(out.contains("\n>> ping\n")) << out.toStdString();
  for (const QByteArray& seen : {terminal.shown(), out, err}) {
    EXPECT_FALSE(seen.contains(password)) << "the password was shown";
  }
}

TEST_F(MonitorSshCli, WithoutAVariableThePasswordIsAskedOnTheTerminalUnechoed) {
  QTemporaryDir data;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
  // The question names the user and the gateway, so the test also checks whose password is asked
  // for.
  answerOnTerminal(sshd, environment, ("Пароль " + sshd.user() + "@127.0.0.1: ").toUtf8());
}

// A gateway that asks its own questions (keyboard-interactive only): with the user's ssh-agent
// there is no password to ask beforehand, so the gateway's question is shown on the terminal as
// it comes, answered unechoed, and the typed answer never becomes a line sent to the target.
TEST(MonitorSshKeyboardInteractive, TheGatewaysQuestionIsAskedOnTheTerminal) {
  const QString reason = test::SshdFixture::unavailableReason();
  ASSERT_TRUE(reason.isEmpty()) << reason.toStdString();
  test::SshdFixture sshd;
  // Has to be set before start(), so that the server comes up with password log-in already
  // replaced by its own questions.
  sshd.setKeyboardInteractiveOnly(true);
  QString error;
  ASSERT_TRUE(sshd.start(&error)) << error.toStdString();
  QTemporaryDir data;
  QTemporaryDir home;
  QProcess agent;
  const QString agentSocket = QDir(home.path()).filePath("agent.sock");
  // -D keeps the agent in the foreground, so it remains this QProcess's child and kill() below
  // reaches it. No key is added, which leaves the gateway's question as the way in.
  agent.start("ssh-agent", {"-D", "-a", agentSocket});
  // The agent creates the socket a moment after it starts; a child started earlier would find no
  // agent there.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(agentSocket); }, kProcessMs));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("SSH_AUTH_SOCK"), agentSocket);
  QByteArray shown;
  answerOnTerminal(sshd, environment, "Password: ", &shown);
  EXPECT_FALSE(shown.contains("Пароль "));  // nothing was asked before the log-in
  agent.kill();
  agent.waitForFinished();
}

TEST(SpeedtestCli, CountsRoundTripsAgainstTheSimulator) {
  test::SimProcess sim;
  ASSERT_NE(sim.port(), 0) << "quorl sim did not report its port";
  const RunResult run = runQuorl({"speedtest", "--connection", connectionTo(sim.port()), "--seconds", "2"}, {});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  // The whole of stdout is parsed, so any other text printed beside the result would make this
  // fail.
  const Json result = Json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  // The list is not alphabetical, so this checks the order in which the fields are written as well
  // as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"sent", "received", "late", "timedOut", "perSecond",
                                            "bestPerSecond", "average", "lastRoundTripUs",
                                            "bestRoundTripUs", "lastError"}));
  // A low bound for two seconds on loopback, meant to hold on a slow machine too.
  EXPECT_GT(result["received"].get<int>(), 50);
  // One entry for each second of the run.
  EXPECT_EQ(result["perSecond"].size(), 2u);
  EXPECT_TRUE(result["lastError"].is_null());
  EXPECT_GT(result["bestRoundTripUs"].get<long>(), 0);
}

TEST(SpeedtestCli, WithoutALinkTheErrorIsReported) {
  quint16 closedPort = 0;
  {
    LoopbackPeer gone;
    closedPort = gone.port();
  }
  const RunResult run = runQuorl({"speedtest", "--connection", connectionTo(closedPort), "--seconds", "1"}, {});
  // The failure shows in the exit status, yet stdout must still carry a complete JSON result with
  // the reason in lastError.
  EXPECT_EQ(run.exitCode, 1);
  const Json result = Json::parse(run.out);
  EXPECT_EQ(result["lastError"], "Нет соединения");
  EXPECT_EQ(result["sent"], 0);
}

}  // namespace
}  // namespace quorl
