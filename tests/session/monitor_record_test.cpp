// `quorl monitor --record` against `quorl sim`, as child processes: the file it writes is a capture
// that `quorl replay` reads back into the very rows, with their times, that the monitor printed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/bytes.h"
#include "protocol/dav_builder.h"
#include "protocol/dav_vocabulary.h"
#include "session/session_fixtures.h"

namespace quorl {
namespace {

using test::waitUntil;

// Bounds the start and the run to the end separately, so one child may take up to twice this
// before it is given up.
constexpr int kProcessMs = 15000;

struct ProcessRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Writes the whole input, then closes stdin, so the child sees the end of its input after the last
// record. The wait polls through waitUntil instead of blocking in waitForFinished, because a
// LoopbackPeer lives in this same process and its handler needs the event loop to answer.
ProcessRun runQuorl(const QStringList& args, const QByteArray& input = {}) {
  QProcess process;
  process.setProgram(QStringLiteral(QUORL_CLI_PATH));
  process.setArguments(args);
  process.start();
  EXPECT_TRUE(process.waitForStarted(kProcessMs));
  process.write(input);
  process.closeWriteChannel();
  const bool finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, kProcessMs);
  EXPECT_TRUE(finished) << "quorl " << args.join(' ').toStdString() << " did not end";
  if (!finished) {
    process.kill();
    process.waitForFinished();
  }
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

std::string requestHex(std::uint8_t command, std::uint32_t id) {
  return Bytes::toHexString(buildDavFrame(command, DavFlag::get, id, {}));
}

// In each form of --timestamps: the monitor prints the rows' times as the window shows them, and
// the replay of its file prints the same.
TEST(MonitorRecord, ReplayOfTheFilePrintsTheRowsTheMonitorPrinted) {
  test::SimProcess sim;
  ASSERT_NE(sim.port(), 0) << "quorl sim did not start";
  QTemporaryDir dir;
  const QString connection = QStringLiteral(R"({"kind":"tcpClient","host":"127.0.0.1","port":%1})").arg(sim.port());
  // Both requests are queued before stdin closes, with a newline ending each hex record. The ids
  // differ, so each reply can be told from the other.
  const std::string input = requestHex(DavCommand::fwVersion, 1) + "\n" + requestHex(DavCommand::serial, 2) + "\n";
  const struct {
    const char* option;
    const char* stamp;  // every row begins so
  } forms[] = {
      {"--timestamps", R"(\[\d\d:\d\d:\d\d\.\d{3}\] )"},
      {"--timestamps=us", R"(\[\d\d:\d\d:\d\d\.\d{6}\] )"},
      {"--timestamps=delta", R"(\[\+\d+\.\d{6}\] )"},
  };
  for (const auto& form : forms) {
    // The option is part of the name, so each form records into a file of its own. The space and
    // the Cyrillic letters also put the path handling to the test.
    const QString path = dir.filePath(QStringLiteral("монитор %1.jsonl").arg(form.option));
    const ProcessRun monitor = runQuorl({"monitor", "--connection", connection, "--view", "protocol", "--send",
                                         R"({"mode":"hex"})", form.option, "--record", path},
                                        QByteArray::fromStdString(input));
    ASSERT_EQ(monitor.exitCode, 0) << form.option << ": " << monitor.err;
    // Proves that a decoded reply arrived. Without it, two outputs that both lack the replies
    // would still compare equal below.
    ASSERT_NE(monitor.out.find("серийный номер 0x00C0FFEE"), std::string::npos) << monitor.out;
    // A line begins with a stamp or with the four spaces of a continuation. "[12:34:56.789] "
    // passes the first form but fails the microsecond one, which wants six digits.
    const QRegularExpression rowStart(QStringLiteral("^(%1|    )").arg(QString::fromUtf8(form.stamp)));
    for (const QString& line : QString::fromStdString(monitor.out).split('\n', Qt::SkipEmptyParts)) {
      EXPECT_TRUE(rowStart.match(line).hasMatch()) << form.option << ": " << line.toStdString();
    }

    // The replay gets neither --view nor --send, so equal output needs the protocol rows to come
    // back without repeating them.
    const ProcessRun replay = runQuorl({"replay", form.option, path});
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(replay.out, monitor.out) << form.option;
  }
}

TEST(MonitorRecord, AFileThatCannotBeWrittenIsToldAndTheSessionStillRuns) {
  test::LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  QTemporaryDir dir;
  const QString connection = QStringLiteral(R"({"kind":"tcpClient","host":"127.0.0.1","port":%1})").arg(echo.port());
  const ProcessRun monitor =
      runQuorl({"monitor", "--connection", connection, "--record", dir.filePath(QStringLiteral("нет/такой.jsonl"))},
               "hello\n");
  EXPECT_EQ(monitor.exitCode, 0) << monitor.err;
  EXPECT_NE(monitor.err.find("Запись в файл остановлена: папка не найдена\n"), std::string::npos) << monitor.err;
  // The newline in front makes the echoed row a line of its own; a sent row, with its mark before
  // the text, would not match.
  EXPECT_NE(monitor.out.find("\nhello\n"), std::string::npos) << monitor.out;
}

}  // namespace
}  // namespace quorl
