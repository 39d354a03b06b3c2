// `quorl monitor` and `quorl speedtest` end to end, as child processes against loopback peers.
#include <gtest/gtest.h>

#include <QProcess>

#include "models/json.h"
#include "session/session_fixtures.h"

namespace quorl {
namespace {

using test::LoopbackPeer;
using test::waitUntil;

constexpr int kProcessMs = 15000;

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `quorl ARGS` with `input` on stdin (then closed), serving the peers on the event loop.
RunResult runQuorl(const QStringList& args, const QByteArray& input) {
  QProcess process;
  process.setProgram(QStringLiteral(QUORL_CLI_PATH));
  process.setArguments(args);
  process.start();
  EXPECT_TRUE(process.waitForStarted(kProcessMs));
  process.write(input);
  process.closeWriteChannel();
  RunResult run;
  const bool finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, kProcessMs);
  EXPECT_TRUE(finished) << "quorl " << args.join(' ').toStdString() << " did not end";
  if (!finished) {
    process.kill();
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

TEST(MonitorCli, EchoPeerRowsStatusesAndSendErrors) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  const RunResult run = runQuorl({"monitor", "--connection", connectionTo(echo.port())},
                           "hello\nпривет\n");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto connectedNotice = run.out.find("--- Подключено к 127.0.0.1:" + std::to_string(echo.port()));
  EXPECT_EQ(connectedNotice, 0u) << run.out;
  // Sent rows and echoed rows, each once; the replies may come after the next send.
  for (const char* row : {"\n>> hello\n", "\nhello\n", "\n>> привет\n", "\nпривет\n"}) {
    const auto at = run.out.find(row);
    EXPECT_NE(at, std::string::npos) << row << " missing in\n" << run.out;
    EXPECT_EQ(run.out.find(row, at + 1), std::string::npos) << row << " printed twice";
  }
  EXPECT_TRUE(run.out.ends_with("\n--- Соединение закрыто\n")) << run.out;
  EXPECT_EQ(run.err, "connecting\nconnected\nidle\n");
  EXPECT_EQ(echo.received(), "hello\r\nпривет\r\n");
}

TEST(MonitorCli, HexViewTimestampsAndAFailingSend) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  const RunResult run = runQuorl({"monitor", "--connection", connectionTo(echo.port()), "--view", "hex",
                            "--send", R"({"mode":"hex"})", "--timestamps"},
                           "41 42 0D\n7G\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("] > 00000000  41 42 0D"), std::string::npos) << run.out;
  const std::string rxRow = "] < 00000000  " + std::string("41 42 0D").append(47 - 8, ' ') + "  AB.\n";
  EXPECT_NE(run.out.find(rxRow), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Недопустимый символ \"G\" в HEX-строке\n"), std::string::npos) << run.err;
}

TEST(MonitorCli, ARefusedLinkEndsWithStatusOne) {
  quint16 closedPort = 0;
  {
    LoopbackPeer gone;
    closedPort = gone.port();
  }
  const RunResult run = runQuorl({"monitor", "--connection", connectionTo(closedPort)}, "x\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Нет соединения\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("--- Не удалось подключиться: "), std::string::npos) << run.out;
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
    err += process.readAllStandardError();
    return err.contains("connected\n");
  }));
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));
  peer.clients()[0]->write("open row");
  process.terminate();
  ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 3000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const std::string out = process.readAllStandardOutput().toStdString();
  EXPECT_TRUE(out.ends_with("--- Соединение закрыто\n")) << out;
}

TEST(MonitorCli, BadArgumentsAreUsageErrors) {
  EXPECT_EQ(runQuorl({"monitor"}, {}).exitCode, 2);
  EXPECT_EQ(runQuorl({"monitor", "--connection", "[1]"}, {}).exitCode, 2);
  EXPECT_EQ(runQuorl({"monitor", "--connection", "{}", "--view", "table"}, {}).exitCode, 2);
  EXPECT_EQ(runQuorl({"speedtest", "--connection", "{}", "--seconds", "0"}, {}).exitCode, 2);
}

TEST(SpeedtestCli, CountsRoundTripsAgainstTheSimulator) {
  test::SimProcess sim;
  ASSERT_NE(sim.port(), 0) << "quorl sim did not report its port";
  const RunResult run = runQuorl({"speedtest", "--connection", connectionTo(sim.port()), "--seconds", "2"}, {});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  const Json result = Json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"sent", "received", "late", "timedOut", "perSecond",
                                            "bestPerSecond", "average", "lastRoundTripUs",
                                            "bestRoundTripUs", "lastError"}));
  EXPECT_GT(result["received"].get<int>(), 50);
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
  EXPECT_EQ(run.exitCode, 1);
  const Json result = Json::parse(run.out);
  EXPECT_EQ(result["lastError"], "Нет соединения");
  EXPECT_EQ(result["sent"], 0);
}

}  // namespace
}  // namespace quorl
