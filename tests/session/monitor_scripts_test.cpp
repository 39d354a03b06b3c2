// `quorl monitor` run from scripts: hand-typed records checked strictly, stdin at its end from the
// start (cron, systemd, nohup), --duration and --until-idle, SIGHUP, and connections taken from
// the window's workspace. Child processes against loopback peers.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoroTask>

#include <csignal>

#include "fixtures/child_process.h"
#include "fixtures/sshd_fixture.h"
#include "models/json.h"
#include "services/data_dir_lock.h"
#include "services/instance_lock.h"
#include "services/secret_service_key_provider.h"
#include "services/secret_store.h"
#include "session/session_fixtures.h"

namespace quorl {
namespace {

using test::LoopbackPeer;
using test::waitUntil;

constexpr int kProcessMs = 15000;

// `extra` is spliced in right before the closing brace, so it has to bring its own leading comma:
// `,"autoreconnect":true` gives a record with a fourth key after the port.
QString tcpTo(quint16 port, const QString& extra = {}) {
  return QStringLiteral(R"({"kind":"tcpClient","host":"127.0.0.1","port":%1%2})").arg(port).arg(extra);
}

// A `quorl` child whose output the test collects while the event loop serves the peers.
struct Quorl {
  QProcess process;
  // Reading from QProcess drains its buffers, so the text is gathered here. Later checks then
  // still see what an earlier wait has already read.
  QByteArray out;
  QByteArray err;

  // `input` empty: stdin is /dev/null, unless `keepStdinOpen` leaves it an open pipe.
  void start(const QStringList& args, const QByteArray& input = {},
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
             bool keepStdinOpen = false) {
    process.setProcessEnvironment(environment);
    // The null device gives the child the end of input at its first read. With `keepStdinOpen`
    // there is neither a redirect nor a close, so the pipe stays open and silent for as long as
    // this object lives.
    if (input.isEmpty() && !keepStdinOpen) process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(QUORL_CLI_PATH), args);
    // A failed ASSERT leaves only this function, not the test that called it; it also requires the
    // function to return void.
    ASSERT_TRUE(process.waitForStarted(kProcessMs));
    if (!input.isEmpty()) {
      // The input goes in one piece and the channel closes after it, so the child reads these
      // lines and then meets the end of stdin.
      process.write(input);
      process.closeWriteChannel();
    }
  }
  void collect() {
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
  }
  bool running() const { return process.state() != QProcess::NotRunning; }
  // Searches everything gathered so far, not just the newest piece, so text that came before the
  // call or arrived split over two reads is found too. Tests use it to hold back until the child
  // says it is connected.
  bool waitForErr(const QByteArray& text, int ms = kProcessMs) {
    return waitUntil([&] {
      collect();
      return err.contains(text);
    }, ms);
  }
  // Waits for the end; false (and the child killed) when it did not come within `ms`.
  bool finish(int ms = kProcessMs) {
    // Running the event loop while waiting matters here: the peers answer from this process, and a
    // blocking wait would leave the child without replies.
    const bool ended = waitUntil([&] { return !running(); }, ms);
    if (!ended) {
      process.kill();
      process.waitForFinished();
    }
    // Collects after the end, so what the child wrote just before it exited is included. Tests may
    // read `out` and `err` directly once this returns.
    collect();
    return ended;
  }
  std::string outText() const { return out.toStdString(); }
  std::string errText() const { return err.toStdString(); }
};

TEST(MonitorScripts, HandTypedMistakesAreUsageErrorsAndNothingConnects) {
  LoopbackPeer peer;
  const QString port = QString::number(peer.port());
  // The out-of-range port is the peer's own plus 65536. Cut to 16 bits it would be the peer's port
  // again (4464 + 65536 = 70000, which wraps to 4464), so a lenient reading would really connect
  // and show up in the check of clients after the loop.
  const struct {
    QStringList args;
    const char* says;  // the start of stderr
  } cases[] = {
      // Read leniently, these became a serial link, a link to port 4464 (70000 wrapped), a link
      // that ignored a misspelt key, and settings quietly at their defaults.
      {{"monitor", "--connection", R"({"kind":"tcpclient","host":"127.0.0.1","port":)" + port + "}"},
       "quorl monitor: --connection: ключ \"kind\": неизвестный вид подключения «tcpclient»"},
      {{"monitor", "--connection", R"({"kind":"tcpClient","host":"127.0.0.1","port":)" + QString::number(peer.port() + 65536) + "}"},
       "quorl monitor: --connection: ключ \"port\": "},
      {{"speedtest", "--connection", tcpTo(peer.port(), R"(,"autoreconnect":true)")},
       "quorl speedtest: --connection: ключ \"autoreconnect\": такого ключа нет у подключения tcpClient"},
      {{"monitor", "--connection", tcpTo(peer.port()), "--display", R"({"viewMode":"HEX"})"},
       "quorl monitor: --display: ключ \"viewMode\": неизвестное значение «HEX»"},
      {{"monitor", "--connection", tcpTo(peer.port()), "--send", R"({"lineEnding":"lf","eol":"cr"})"},
       "quorl monitor: --send: ключ \"eol\": такого ключа нет у настроек отправки"},
      {{"monitor", "--connection", tcpTo(peer.port()), "--display", R"({"maxRows":0})"},
       "quorl monitor: --display: ключ \"maxRows\": 0 вне допустимого диапазона"},
  };
  for (const auto& c : cases) {
    Quorl quorl;
    quorl.start(c.args);
    ASSERT_TRUE(quorl.finish()) << c.says;
    EXPECT_EQ(quorl.process.exitCode(), 2) << c.says << "\n" << quorl.errText();
    // The message has to be the very first thing on stderr, so a status line such as "connected"
    // printed ahead of the refusal fails the test as well.
    EXPECT_TRUE(quorl.errText().starts_with(c.says)) << quorl.errText();
    // Stdout stays empty on a usage error, so a script that pipes the rows onward gets no stray
    // text.
    EXPECT_EQ(quorl.outText(), "") << c.says;
  }
  // A child that connected and ended would still leave its connection waiting in the listening
  // socket until the event loop runs. This pause gives the loop time to accept it, so that the
  // empty list below means something.
  QTest::qWait(100);
  EXPECT_TRUE(peer.clients().empty()) << "a refused record still connected";
}

TEST(MonitorScripts, TheCommandsOwnMessagesAreRussian) {
  // Where the connection is a bare `{}`, the text looked for is about another argument, so that
  // mistake has to be reported even though the record names no kind either.
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {{"monitor"}, "нужен один из параметров --connection, --book или --session"},
      {{"monitor", "--connection", "{}", "extra"}, "лишний аргумент «extra»"},
      {{"monitor", "--connection", "{}", "--view", "table"}, "--view: недопустимое значение «table»"},
      {{"monitor", "--connection", "{}", "--record", ""}, "--record: не указан файл"},
      {{"speedtest", "--connection", "{}", "--seconds", "0"}, "--seconds: недопустимое значение «0»"},
      {{"speedtest", "--connection", "{}", "--timeout-ms", "5"}, "--timeout-ms: недопустимое значение «5»"},
      {{"encode"}, "не указан ТЕКСТ"},
      {{"sim"}, "нужен --listen АДРЕС:ПОРТ"},
  };
  for (const auto& c : cases) {
    Quorl quorl;
    quorl.start(c.args);
    ASSERT_TRUE(quorl.finish());
    EXPECT_EQ(quorl.process.exitCode(), 2) << c.says;
    EXPECT_NE(quorl.errText().find(c.says), std::string::npos) << quorl.errText();
  }
  // Help is an answer, not an error, so the options are looked for on stdout rather than stderr.
  Quorl help;
  help.start({"monitor", "--help"});
  ASSERT_TRUE(help.finish());
  for (const char* option : {"--duration", "--until-idle", "--book", "--session"}) {
    EXPECT_NE(help.outText().find(option), std::string::npos) << option;
  }
}

// The last line of the capture at `path`.
Json lastCaptureLine(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Trimming drops the final newline; without it the split would end in an empty element and the
  // last record would be missed. Splitting an empty file still gives one element, so last() has
  // something to return.
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  // With exceptions off, a line cut short in the middle gives a discarded value instead of
  // throwing out of the test.
  return Json::parse(lines.last().toStdString(), nullptr, false);
}

TEST(MonitorScripts, WithStdinAtItsEndFromTheStartItRunsUntilASignal) {
  const struct {
    const char* name;
    int signal;
    bool ignoredAtStart;  // as nohup starts it
    bool stdinOpen;       // a pipe nobody writes to, rather than /dev/null
  } cases[] = {
      {"SIGHUP with stdin open", SIGHUP, false, true},
      {"SIGHUP", SIGHUP, false, false},
      {"SIGTERM", SIGTERM, false, false},
      {"SIGHUP under nohup, then SIGTERM", SIGHUP, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer peer;
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("run.jsonl"));
    Quorl quorl;
    // The modifier runs in the child between fork and exec, and an ignored signal stays ignored
    // across exec, which is how nohup works too. It has to be set before the start.
    if (c.ignoredAtStart) quorl.process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    quorl.start({"monitor", "--connection", tcpTo(peer.port()), "--record", record}, {},
                QProcessEnvironment::systemEnvironment(), c.stdinOpen);
    ASSERT_TRUE(quorl.waitForErr("connected\n")) << quorl.errText();
    // The child may report the connection before this process has accepted it. Indexing
    // clients()[0] below relies on this wait.
    ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));
    // Well past the second of quiet that once ended it.
    QTest::qWait(2500);
    ASSERT_TRUE(quorl.running()) << quorl.errText() << quorl.outText();
    // The second piece has no newline, so it is still an unfinished row when the signal comes. The
    // end of the session has to print it, which the check for "open" right before the closing
    // notice verifies.
    peer.clients()[0]->write("late row\nopen");
    // Waits for the finished row to be printed, so the signal meets a monitor that has already
    // taken in data from the peer.
    ASSERT_TRUE(waitUntil([&] {
      quorl.collect();
      return quorl.out.contains("\nlate row\n");
    }));
    ::kill(pid_t(quorl.process.processId()), c.signal);
    // Half a second is given for an ignored SIGHUP to do harm; then terminate() sends SIGTERM,
    // which is not ignored and has to end the run in the usual way.
    if (c.ignoredAtStart) {
      QTest::qWait(500);
      ASSERT_TRUE(quorl.running()) << "an ignored SIGHUP ended it";
      quorl.process.terminate();
    }
    ASSERT_TRUE(quorl.finish(3000));
    // Tells a shutdown by the program itself from a death by the signal's default action, for
    // which QProcess reports CrashExit and the exit code means nothing.
    EXPECT_EQ(quorl.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quorl.process.exitCode(), 0) << quorl.errText();
    EXPECT_TRUE(quorl.outText().ends_with("\nopen\n--- Соединение закрыто\n")) << quorl.outText();
    // The closing notice has to be the last line of the capture as well as of stdout, so the
    // recording was carried through to the end of the session.
    const Json last = lastCaptureLine(record);
    EXPECT_EQ(last.value("notice", ""), "Соединение закрыто") << last.dump();
  }
}

TEST(MonitorScripts, DurationAndUntilIdleEndIt) {
  LoopbackPeer peer;
  // Each client gets a row at once and another 600 ms later; then the peer is quiet.
  peer.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  QTimer chatter;
  chatter.setInterval(200);
  QObject::connect(&chatter, &QTimer::timeout, [&] {
    for (QTcpSocket* client : peer.clients()) {
      // Sockets of earlier cases stay in the list, hence the check of the state before writing. A
      // socket without the "busy" property reads as false, so a new client hears no ticks until
      // its case asks for them.
      if (client->state() == QAbstractSocket::ConnectedState && client->property("busy").toBool()) client->write("tick\n");
    }
  });
  chatter.start();

  struct Case {
    const char* name;
    QStringList options;
    QByteArray input;
    bool busyPeer;     // the peer talks all the time
    // The clock starts when the test has seen "connected", a little after the child's own start,
    // so the lower bounds sit under the nominal times: 700 ms for 1.5 s, 900 ms for 1 s, 2300 ms
    // for 2.5 s. The last one is also far above one second, so a run that ignored the option and
    // used the default would fail.
    int leastMs;       // from "connected" to the end
    int mostMs;
    const char* row;   // a row the output must hold
  };
  const std::vector<Case> cases = {
      {"--duration with a busy peer", {"--duration", "1.5"}, {}, true, 700, 4000, "\ntick\n"},
      {"--until-idle after a reply", {"--until-idle", "1"}, "ping\n", false, 900, 4000, "\nping\n"},
      {"--until-idle waits past the default second", {"--until-idle", "2.5"}, "ping\n", false, 2300, 6000, "\nping\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer is shared by the cases and keeps its old clients, so the new connection is
    // recognised by the count growing by one and is then the last in the list.
    const std::size_t before = peer.clients().size();
    Quorl quorl;
    quorl.start(QStringList{"monitor", "--connection", tcpTo(peer.port())} + c.options, c.input);
    ASSERT_TRUE(quorl.waitForErr("connected\n")) << quorl.errText();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == before + 1; }));
    peer.clients().back()->setProperty("busy", c.busyPeer);
    // Waits 2 s longer than the case allows, so a run that is merely late ends by itself and is
    // reported with its measured time by the bound below, rather than as a killed child.
    ASSERT_TRUE(quorl.finish(c.mostMs + 2000));
    const qint64 took = since.elapsed();
    EXPECT_GE(took, c.leastMs);
    EXPECT_LE(took, c.mostMs);
    EXPECT_EQ(quorl.process.exitCode(), 0) << quorl.errText();
    EXPECT_NE(quorl.outText().find(c.row), std::string::npos) << quorl.outText();
    EXPECT_TRUE(quorl.outText().ends_with("--- Соединение закрыто\n")) << quorl.outText();
  }

  // Zero is refused as a value instead of being taken as "end at once" or "no limit".
  Quorl bad;
  bad.start({"monitor", "--connection", tcpTo(peer.port()), "--until-idle", "0"});
  ASSERT_TRUE(bad.finish());
  EXPECT_EQ(bad.process.exitCode(), 2);
  EXPECT_NE(bad.errText().find("--until-idle: недопустимое значение «0»"), std::string::npos) << bad.errText();
}

// With nothing to read and no reconnect to wait for, the monitor does not sit for ever after the
// peer hung up.
TEST(MonitorScripts, WithStdinAtItsEndALinkOverForGoodEndsIt) {
  LoopbackPeer peer;
  Quorl quorl;
  quorl.start({"monitor", "--connection", tcpTo(peer.port())});
  ASSERT_TRUE(quorl.waitForErr("connected\n")) << quorl.errText();
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));
  peer.clients()[0]->write("bye\n");
  // disconnectFromHost() first sends what is still buffered, so the row reaches the monitor ahead
  // of the close and has to be printed before the monitor ends.
  peer.clients()[0]->disconnectFromHost();
  ASSERT_TRUE(quorl.finish(5000));
  EXPECT_EQ(quorl.process.exitCode(), 0) << quorl.errText();
  EXPECT_NE(quorl.outText().find("\nbye\n"), std::string::npos) << quorl.outText();
}

// The window's data folder in a temporary XDG_DATA_HOME, with `document` as its workspace.
class Workspace {
 public:
  // The folder's name has to be the one `quorl` looks for under XDG_DATA_HOME; the child finds
  // this workspace through that variable alone.
  explicit Workspace(const Json& document) : _dir(_home.filePath(QStringLiteral("quorl-terminal"))) {
    QDir().mkpath(_dir);
    QFile file(mainFile());
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(document.dump(2)));
    // Closing writes the buffered document out before a child can read it.
    file.close();
    // Sets owner-only access explicitly, so the mode does not depend on the umask of whoever runs
    // the tests.
    QFile::setPermissions(mainFile(), QFile::ReadOwner | QFile::WriteOwner);
    _environment.insert(QStringLiteral("XDG_DATA_HOME"), _home.path());
  }
  QString dir() const { return _dir; }
  QString mainFile() const { return _dir + QStringLiteral("/workspace.json"); }
  // Handed out by reference so that a test can change the child's surroundings after construction,
  // as the SSH test does when it takes away the session bus.
  QProcessEnvironment& environment() { return _environment; }
  // Names, sizes, times and bytes of every file in the folder.
  QString snapshot() const {
    QString text;
    // Hidden files count too, so a lock or temporary file left behind by a child shows up. The
    // order by name makes two snapshots comparable as plain text, and the modification time
    // reveals a file rewritten with the same bytes.
    for (const QFileInfo& info : QDir(_dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
      QFile file(info.filePath());
      file.open(QIODevice::ReadOnly);
      text += info.fileName() + " " + QString::number(info.lastModified().toMSecsSinceEpoch()) + " " +
              QString::number(info.permissions()) + "\n" + QString::fromUtf8(file.readAll()) + "\n";
    }
    return text;
  }

 private:
  // Declared before `_dir`, which is built from it: members are initialised in the order of
  // declaration. The folder is deleted together with this object, so a Workspace has to outlive
  // its children.
  QTemporaryDir _home;
  QString _dir;
  QProcessEnvironment _environment = QProcessEnvironment::systemEnvironment();
};

// `quorl ARGS` over the workspace is refused as a usage error (status 2) that says `says`.
void expectUsageError(const QStringList& args, const char* says, Workspace& workspace) {
  Quorl quorl;
  // Stdin is the null device here, so a command that is wrongly accepted does not wait for typed
  // input.
  quorl.start(args, {}, workspace.environment());
  ASSERT_TRUE(quorl.finish());
  EXPECT_EQ(quorl.process.exitCode(), 2) << says;
  EXPECT_NE(quorl.errText().find(says), std::string::npos) << quorl.errText();
}

Json sessionItem(const std::string& id, const std::string& title, const Json& connection, const Json& display,
                 const Json& send) {
  return Json{{"id", id}, {"title", title}, {"connection", connection}, {"display", display},
              {"send", send}, {"macros", Json::array()}, {"autoConnect", false}};
}

// An entry is found by `name` where a tab has `title`, and it carries a note but no `autoConnect`.
// The rest of the stored settings has the same shape in both.
Json bookEntry(const std::string& id, const std::string& name, const Json& connection, const Json& send) {
  return Json{{"id", id}, {"name", name}, {"note", ""}, {"connection", connection},
              {"display", Json::object()}, {"send", send}, {"macros", Json::array()}};
}

Json tcpJson(quint16 port) { return Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", port}}; }

TEST(MonitorProfiles, BookEntriesAndTabsOfTheWorkspaceAreReadOnly) {
  LoopbackPeer book;
  book.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  LoopbackPeer tab;
  tab.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  Json document = Json::object();
  document["version"] = 1;
  // Two entries share a name on purpose: the name alone must be refused as ambiguous, while the id
  // "b2" still picks one of them.
  document["book"] = Json::array({bookEntry("b1", "Котельная", tcpJson(book.port()), Json{{"lineEnding", "lf"}}),
                                  bookEntry("b2", "Дубль", tcpJson(book.port()), Json::object()),
                                  bookEntry("b3", "Дубль", tcpJson(book.port()), Json::object())});
  document["sessions"] = Json::array(
      {sessionItem("s1", "Щит", tcpJson(tab.port()), Json{{"viewMode", "hex"}, {"showTimestamps", false}},
                   Json{{"mode", "hex"}, {"lineEnding", "none"}})});
  Workspace workspace(document);
  // The window is running on the same data, in the middle of a save.
  const InstanceLock window(workspace.dir());
  ASSERT_TRUE(window.held());
  const DataDirLock saving(workspace.dir());
  ASSERT_TRUE(saving.held());
  // Taken after both locks, since whatever they leave in the folder belongs to the state the
  // children must not change.
  const QString before = workspace.snapshot();

  {
    SCOPED_TRACE("--book");
    Quorl quorl;
    quorl.start({"monitor", "--book", "Котельная"}, "ping\n", workspace.environment());
    ASSERT_TRUE(quorl.finish());
    EXPECT_EQ(quorl.process.exitCode(), 0) << quorl.errText();
    // Book and tab have peers of their own, so index 0 is the connection made by this very run.
    EXPECT_EQ(book.received(0), "ping\n") << "the entry's send settings end a line with LF";
    EXPECT_NE(quorl.outText().find("\n>> ping\n"), std::string::npos) << quorl.outText();
  }
  {
    SCOPED_TRACE("--session, its hex settings and one key put over them");
    Quorl quorl;
    // Only `showTx` is given. The tab's hex view, its hidden timestamps and its hex sending have
    // to survive the merge: "41 42" goes out as the two bytes "AB", and the echo is printed with
    // "< " right at the start of the line.
    quorl.start({"monitor", "--session", "Щит", "--display", R"({"showTx":false})"}, "41 42\n",
                workspace.environment());
    ASSERT_TRUE(quorl.finish());
    EXPECT_EQ(quorl.process.exitCode(), 0) << quorl.errText();
    EXPECT_EQ(tab.received(0), "AB");
    EXPECT_NE(quorl.outText().find("\n< 00000000  41 42 "), std::string::npos) << quorl.outText();
    EXPECT_EQ(quorl.outText().find("> 00000000"), std::string::npos) << "sent rows are hidden: " << quorl.outText();
  }
  {
    SCOPED_TRACE("speedtest --book by id");
    Quorl quorl;
    // Uses the id because the name of this entry is not unique. The echoing peer returns what the
    // test sends, and the result is read as one JSON object from stdout.
    quorl.start({"speedtest", "--book", "b2", "--seconds", "1", "--timeout-ms", "100"}, {}, workspace.environment());
    ASSERT_TRUE(quorl.finish());
    const Json result = Json::parse(quorl.outText(), nullptr, false);
    EXPECT_GT(result.value("sent", 0), 0) << quorl.outText() << quorl.errText();
  }
  // "Котельная" exists in the book but not among the tabs, so asking for it with --session shows
  // that the two lists are searched separately.
  const struct {
    QStringList args;
    const char* says;
  } refusals[] = {
      {{"monitor", "--book", "Нет такой"}, "--book: записи «Нет такой» нет в книжке рабочего пространства"},
      {{"monitor", "--book", "Дубль"}, "--book: в книжке несколько записей «Дубль»; выберите одну по id: b2, b3"},
      {{"monitor", "--session", "Котельная"}, "--session: вкладки «Котельная» нет в рабочем пространстве"},
      {{"monitor", "--session", "Щит", "--connection", "{}"}, "взаимоисключающие"},
  };
  for (const auto& r : refusals) expectUsageError(r.args, r.says, workspace);
  // Compared after the successful runs and the refusals alike, and before the test itself removes
  // the workspace file.
  EXPECT_EQ(workspace.snapshot(), before) << "the workspace folder was touched";

  // The folder stays while its document goes, so the message is about the missing workspace rather
  // than a missing entry.
  QFile::remove(workspace.mainFile());
  Quorl missing;
  missing.start({"monitor", "--book", "Котельная"}, {}, workspace.environment());
  ASSERT_TRUE(missing.finish());
  EXPECT_EQ(missing.process.exitCode(), 2);
  EXPECT_NE(missing.errText().find("не найдено"), std::string::npos) << missing.errText();
}

// A device that asks for a log-in after "NEXT", and answers "AT" with "OK" in two pieces.
void actAsDevice(LoopbackPeer& peer) {
  peer.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) {
    if (bytes.contains("AT")) {
      socket->write("O");
      // Flushing sends the first letter at once and the rest follows 60 ms later, so the pattern
      // "OK" normally has to be matched across two reads. The socket is the timer's context
      // object, so the late write is dropped if the socket is destroyed first.
      socket->flush();
      QTimer::singleShot(60, socket, [socket] { socket->write("K\r\n"); });
    }
    // Tested separately from "AT", so both answers are given when the two commands arrive in one
    // chunk. The reply "admin" contains neither word, which ends the exchange.
    if (bytes.contains("NEXT")) socket->write("login: ");
  };
}

Json loginAutomation() {
  // In the payloads and the reply, "#0D" stands for a carriage return, as the bytes expected from
  // the peer show. The sequence waits up to 3000 ms for "OK" before it sends "NEXT", and that in
  // turn draws the prompt the answer rule replies to.
  return Json::parse(R"({
    "answers": {"maxPerSecond": 5, "rules": [
      {"id": "r1", "name": "Логин", "match": "text", "pattern": "login:", "reply": "admin#0D"}]},
    "macros": [{"id": "m1", "name": "Вход", "payload": "", "mode": "text", "loops": 1, "steps": [
      {"kind": "send", "payload": "AT#0D"},
      {"kind": "expect", "match": "text", "pattern": "OK", "ms": 3000},
      {"kind": "send", "payload": "NEXT#0D"}]}]})");
}

TEST(MonitorProfiles, TheStoredOrGivenRulesAndSequencesRunHeadless) {
  LoopbackPeer stored;
  actAsDevice(stored);
  LoopbackPeer plain;
  actAsDevice(plain);
  Json withRules = sessionItem("s1", "Щит", tcpJson(stored.port()), Json::object(), Json{{"lineEnding", "none"}});
  const Json automation = loginAutomation();
  // The first tab carries the rules itself and the second has none. Both cases then use the same
  // automation, so the same bytes are expected whether it comes from the tab or from --rules.
  withRules["answers"] = automation["answers"];
  withRules["macros"] = automation["macros"];
  Json document = Json::object();
  document["version"] = 1;
  document["sessions"] = Json::array(
      {withRules, sessionItem("s2", "Голый", tcpJson(plain.port()), Json::object(), Json{{"lineEnding", "none"}})});
  Workspace workspace(document);
  QTemporaryDir dir;
  const QString rulesFile = dir.filePath(QStringLiteral("rules.json"));
  QFile file(rulesFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(automation.dump()));
  // Closed here so that the buffered rules are on disk before the child opens the file.
  file.close();

  const struct {
    const char* what;
    QStringList args;
    LoopbackPeer* peer;
  } cases[] = {
      {"the tab's own", {"monitor", "--session", "Щит", "--run", "Вход"}, &stored},
      {"from --rules", {"monitor", "--session", "Голый", "--rules", rulesFile, "--run", "Вход"}, &plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Quorl quorl;
    quorl.start(c.args, {}, workspace.environment());  // stdin /dev/null: ends when the run is over
    ASSERT_TRUE(quorl.finish());
    EXPECT_EQ(quorl.process.exitCode(), 0) << quorl.errText();
    // "AT\r" is the first step, "NEXT\r" follows once "OK" is complete, and "admin\r" is the
    // automatic reply to the prompt. That prompt comes after the last step was sent, so the
    // monitor has to stay long enough to answer it. The tab's line ending is "none", so no further
    // bytes are added.
    EXPECT_EQ(c.peer->received(0), "AT\rNEXT\radmin\r");
    EXPECT_NE(quorl.outText().find(">> [авто] admin"), std::string::npos) << quorl.outText();
    EXPECT_NE(quorl.outText().find("--- Последовательность «Вход» выполнена"), std::string::npos)
        << quorl.outText();
  }

  const struct {
    QStringList args;
    const char* says;
  } refusals[] = {
      {{"monitor", "--session", "Щит", "--run", "Нет такой"}, "--run: команды «Нет такой» нет"},
      {{"monitor", "--session", "Голый", "--rules", dir.filePath("none.json")}, "--rules: не открыть"},
  };
  for (const auto& r : refusals) expectUsageError(r.args, r.says, workspace);
}

// Empty on purpose: it gives these tests a suite name of their own while the running sshd comes
// from the base fixture.
class MonitorProfilesSsh : public test::RunningSshdTest {};

// A password an older version stored in the clear is the secret; a sealed text that does not
// open here (no Secret Service) leaves it to --password-env, and is never shown.
TEST_F(MonitorProfilesSsh, StoredSecretsAreUsedOrAskedFor) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  const std::string sealed = "quorl-sealed:v2:bm90LWEtcmVhbC1zZWFsZWQtdGV4dC1hdC1hbGwtYnV0LWxvbmc=";
  // The tunnel leads through the local sshd to the echoing peer, so a row that comes back proves
  // that the log-in worked. The two tabs differ in the stored password alone.
  const auto tunnel = [&](const std::string& password) {
    return Json{{"kind", "sshTunnel"}, {"sshHost", "127.0.0.1"}, {"sshPort", sshd.port()},
                {"username", sshd.user().toStdString()}, {"password", password}, {"savePassword", true},
                {"targetHost", "127.0.0.1"}, {"targetPort", echo.port()}};
  };
  Json document = Json::object();
  document["sessions"] = Json::array({sessionItem("s-old", "старый", tunnel(sshd.password().toStdString()),
                                                  Json::object(), Json::object()),
                                      sessionItem("s-sealed", "запечатанный", tunnel(sealed), Json::object(),
                                                  Json::object())});
  Workspace workspace(document);
  // Without the bus address the child does not find the user's own keyring, so the outcome does
  // not depend on the machine running the test.
  workspace.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  // The variable is set for both cases, but only the second names it with --password-env; the
  // first has to manage with the stored password.
  workspace.environment().insert(QStringLiteral("QUORL_TEST_PW"), sshd.password());
  const struct {
    const char* title;
    QStringList extra;
  } cases[] = {{"старый", {}}, {"запечатанный", {"--password-env", "QUORL_TEST_PW"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Quorl quorl;
    quorl.start(QStringList{"monitor", "--session", c.title} + c.extra, QByteArray(c.title) + "\n",
                workspace.environment());
    ASSERT_TRUE(quorl.finish());
    EXPECT_EQ(quorl.process.exitCode(), 0) << quorl.errText() << quorl.outText();
    EXPECT_NE(quorl.outText().find("\n" + std::string(c.title) + "\n"), std::string::npos) << quorl.outText();
    // Both streams are checked for both forms of the secret, since an error message could repeat
    // the stored text as easily as the rows could.
    for (const QByteArray& shown : {quorl.out, quorl.err}) {
      EXPECT_FALSE(shown.contains(sshd.password().toUtf8()));
      EXPECT_FALSE(shown.contains(QByteArray::fromStdString(sealed)));
    }
  }
}

// Writes args[0] as the workspace document with the tab's password (args[1]) sealed by the user's
// Secret Service, the way the window saves it.
const test::ChildRegistration sealWorkspace("monitor-seal-workspace", [](const QStringList& args) {
  Json document = Json::parse(args.value(0).toStdString());
  Json& item = document["sessions"][0];
  SshTunnelConfig tunnel = SshTunnelConfig::fromJson(item["connection"]);
  // The password is put into the typed config only, not into the JSON, so the document written
  // below holds just what sealInto() stores there.
  tunnel = tunnel.copyWith({.password = args.value(1).toStdString()});
  SecretStore store(std::make_shared<SecretServiceKeyProvider>());
  // Each failing step returns its own code, so the exit code in the parent's failure message tells
  // the key (3), the sealing (4) and the file (5) apart.
  if (!QCoro::waitFor(store.fetchKey(/*create=*/true))) return 3;
  if (!store.sealInto(item["connection"], tunnel, item["id"].get<std::string>())) return 4;
  // Has to be the folder the monitor reads later: startWithKeyring points XDG_DATA_HOME at the
  // same place for both processes.
  const QString dir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/quorl-terminal");
  QDir().mkpath(dir);
  QFile file(dir + QStringLiteral("/workspace.json"));
  if (!file.open(QIODevice::WriteOnly)) return 5;
  file.write(QByteArray::fromStdString(document.dump()));
  return 0;
});

// Runs `program args` under a D-Bus session of its own with an unlocked keyring over `home`.
void startWithKeyring(QProcess& process, const QString& home, const QString& program, const QStringList& args) {
  // Builds on variables already set on the process, so what was prepared for the child is kept. An
  // empty set means that none were given, and the system's are used.
  QProcessEnvironment env = process.processEnvironment();
  if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
  for (const char* sub : {"home", "data", "runtime"}) QDir(home).mkpath(sub);
  // The runtime folder has to belong to the user alone, with mode 0700, as the XDG rules demand.
  QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert("HOME", home + "/home");
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_RUNTIME_DIR", home + "/runtime");
  // Removes the outer session's address, so that the child depends on the new bus and not on the
  // keyring of whoever runs the test.
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  process.setProcessEnvironment(env);
  process.setProgram("dbus-run-session");
  // After the script, sh takes the next argument as $0 and the others as "$@", so `program` and
  // its arguments pass through without being quoted again. exec puts the program in the shell's
  // place, so its exit code and its standard streams are the ones the caller sees.
  process.setArguments(QStringList{"--", "sh", "-c",
                                   "eval \"$(printf pw | gnome-keyring-daemon --unlock --components=secrets)\" "
                                   "|| exit 77; exec \"$0\" \"$@\"",
                                   program} +
                       args);
  process.start();
}

// A password the window sealed opens in `quorl monitor --session` as it opens in the window.
TEST_F(MonitorProfilesSsh, ASealedPasswordOpensFromTheSecretService) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    // A missing tool fails the test instead of skipping it, so the sealed path cannot go untested
    // unnoticed.
    ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing (scripts/install-deps)";
  }
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  QTemporaryDir home;
  // Holds no password: it reaches the sealing child as a separate argument and enters the
  // workspace only in sealed form.
  const Json tunnel{{"kind", "sshTunnel"}, {"sshHost", "127.0.0.1"}, {"sshPort", sshd.port()},
                    {"username", sshd.user().toStdString()}, {"savePassword", true},
                    {"targetHost", "127.0.0.1"}, {"targetPort", echo.port()}};
  const Json document{{"sessions", Json::array({sessionItem("s-gw", "шлюз", tunnel, Json::object(), Json::object())})}};

  QProcess seal;
  test::prepareChild(seal, "monitor-seal-workspace", {QString::fromStdString(document.dump()), sshd.password()});
  // Read before startWithKeyring(), which replaces the program with dbus-run-session and takes
  // this path as the one to run inside.
  const QString self = seal.program();
  startWithKeyring(seal, home.path(), self, {});
  // A blocking wait is enough here, since this child does not talk to the peer. The monitor below
  // needs the echo and is waited for with the event loop running.
  ASSERT_TRUE(seal.waitForFinished(60000));
  ASSERT_EQ(seal.exitCode(), 0) << seal.readAllStandardError().toStdString();
  QFile stored(home.path() + "/data/quorl-terminal/workspace.json");
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QByteArray text = stored.readAll();
  // Checks that the stored text really is sealed. A password left in the clear would open just as
  // well, and the second half would then prove nothing.
  ASSERT_TRUE(text.contains(QByteArray::fromStdString(std::string(kSealedPrefix)))) << text.toStdString();
  ASSERT_FALSE(text.contains(sshd.password().toUtf8()));

  QProcess monitor;
  // Uses the same home folder, so the new session finds the keyring written by the first one,
  // which has ended with its bus. The password has to come back from storage, not from a daemon
  // still running.
  startWithKeyring(monitor, home.path(), QStringLiteral(QUORL_CLI_PATH), {"monitor", "--session", "шлюз"});
  ASSERT_TRUE(monitor.waitForStarted(kProcessMs));
  monitor.write("через ключ\n");
  monitor.closeWriteChannel();
  ASSERT_TRUE(waitUntil([&] { return monitor.state() == QProcess::NotRunning; }, 60000));
  const QByteArray out = monitor.readAllStandardOutput();
  const QByteArray err = monitor.readAllStandardError();
  EXPECT_EQ(monitor.exitCode(), 0) << err.toStdString() << out.toStdString();
  // The tab stores no send settings, so the line goes out with the default ending, CR and LF.
  EXPECT_EQ(echo.received(), QByteArray("через ключ\r\n"));
  EXPECT_FALSE(out.contains(sshd.password().toUtf8()) || err.contains(sshd.password().toUtf8()));
}

}  // namespace
}  // namespace quorl
