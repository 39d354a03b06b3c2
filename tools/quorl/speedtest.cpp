// `quorl speedtest`: DAV UPTIME round trips per second over one connection, as in the speed test
// window, printed as one JSON object.
#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>
#include <cstdio>
#include <string>

#include "command.h"
#include "headless_app.h"
#include "models/json.h"
#include "models/session_config.h"
#include "session/session_controller.h"
#include "session/speed_test.h"
#include "transport/transport.h"

namespace quorl::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the link did not come up, or the run stopped on an error
constexpr int kExitUsage = 2;

constexpr int kDefaultSeconds = 5;
// Longest wait for the link before the test is tried anyway (a TCP attempt gives up at 10 s).
constexpr auto kLinkWait = std::chrono::milliseconds(12'000);
constexpr auto kPollPeriod = std::chrono::milliseconds(10);

constexpr const char* kSpeedtestHelp =
    "Usage: quorl speedtest --connection JSON [--seconds N] [--timeout-ms M]\n"
    "\n"
    "Connects, then sends DAV GET UPTIME requests one at a time for N seconds, each as\n"
    "soon as the previous one is answered or given up after M ms, and prints one JSON\n"
    "object: sent, received, late, timedOut, perSecond, bestPerSecond, average,\n"
    "lastRoundTripUs, bestRoundTripUs, lastError.\n"
    "\n"
    "  --connection JSON  the connection record, e.g.\n"
    "                     {\"kind\":\"tcpClient\",\"host\":\"127.0.0.1\",\"port\":5000}\n"
    "  --seconds N        length of the run (default 5)\n"
    "  --timeout-ms M     reply time-out, 10 to 60000 (default 1000)\n"
    "  --help             this text\n"
    "\n"
    "Exits 0 after a run, 1 when the link did not come up or the run stopped on an\n"
    "error (lastError says why).\n";

struct SpeedtestOptions {
  ConnectionConfig connection;
  int seconds = kDefaultSeconds;
  int timeoutMs = SpeedTest::kDefaultTimeoutMs;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "quorl speedtest: %s\n\nTry 'quorl speedtest --help'.\n", message.c_str());
  return kExitUsage;
}

std::optional<int> parseInt(const std::string& text, int min, int max) {
  try {
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < min || value > max) return std::nullopt;
    return static_cast<int>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string parseArgs(const Args& args, SpeedtestOptions& options, bool& help) {
  bool haveConnection = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return {};
    }
    if (arg != "--connection" && arg != "--seconds" && arg != "--timeout-ms") {
      return "unknown argument '" + arg + "'";
    }
    if (i + 1 >= args.size()) return arg + " needs a value";
    const std::string& value = args[++i];
    if (arg == "--connection") {
      Json json = Json::parse(value, nullptr, false);
      if (json.is_discarded() || !json.is_object()) return "--connection is not a JSON object";
      try {
        options.connection = ConnectionConfig::fromJson(json);
      } catch (const FormatError& e) {
        return e.what();
      }
      haveConnection = true;
    } else if (arg == "--seconds") {
      const auto seconds = parseInt(value, 1, 86'400);
      if (!seconds) return "invalid value '" + value + "' for --seconds";
      options.seconds = *seconds;
    } else {
      const auto ms = parseInt(value, 10, 60'000);
      if (!ms) return "invalid value '" + value + "' for --timeout-ms";
      options.timeoutMs = *ms;
    }
  }
  if (!haveConnection) return "--connection is required";
  return {};
}

Json resultJson(const SpeedTest& test) {
  Json out = Json::object();
  out["sent"] = test.sent();
  out["received"] = test.received();
  out["late"] = test.late();
  out["timedOut"] = test.timedOut();
  out["perSecond"] = test.perSecond();
  out["bestPerSecond"] = test.bestPerSecond();
  out["average"] = test.average();
  const auto micros = [](const std::optional<SpeedTest::Micros>& d) {
    return d ? Json(d->count()) : Json(nullptr);
  };
  out["lastRoundTripUs"] = micros(test.lastRoundTrip());
  out["bestRoundTripUs"] = micros(test.bestRoundTrip());
  out["lastError"] = test.lastError() ? Json(test.lastError()->toStdString()) : Json(nullptr);
  return out;
}

QCoro::Task<int> runSpeedtest(SessionController& session, SpeedTest& test,
                              const SpeedtestOptions& options) {
  session.openLink();
  // Wait for the link (a listener: for its first client); a failure is reported by the test.
  const auto linkDeadline = std::chrono::steady_clock::now() + kLinkWait;
  bool tried = false;
  while (!session.canSend() && std::chrono::steady_clock::now() < linkDeadline) {
    const LinkState state = session.linkStatus().state;
    if (state != LinkState::idle) tried = true;
    if (state == LinkState::error || (tried && state == LinkState::idle)) break;
    co_await QCoro::sleepFor(kPollPeriod);
  }

  test.setTimeoutMs(options.timeoutMs);
  test.start();
  const auto runEnd = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  while (test.running() && std::chrono::steady_clock::now() < runEnd) {
    co_await QCoro::sleepFor(std::min<std::chrono::steady_clock::duration>(
        runEnd - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
  }
  test.stop();

  const std::string json = resultJson(test).dump();
  std::fprintf(stdout, "%s\n", json.c_str());
  std::fflush(stdout);
  const bool failed = test.lastError().has_value();
  co_await session.closeLink();
  co_return failed ? kExitFailed : kExitOk;
}

int runSpeedtestCommand(const Args& args) {
  SpeedtestOptions options;
  bool help = false;
  if (const std::string error = parseArgs(args, options, help); !error.empty()) {
    return usageError(error);
  }
  if (help) {
    std::fputs(kSpeedtestHelp, stdout);
    return kExitOk;
  }

  HeadlessApp headless;
  QCoreApplication& app = headless.app();

  SessionController session(options.connection, "speedtest", "speedtest");
  SpeedTest test(&session);
  int status = kExitOk;
  QCoro::connect(runSpeedtest(session, test, options), &app, [&status](int result) {
    status = result;
    QCoreApplication::exit(0);
  });
  app.exec();
  test.dispose();
  session.dispose();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status;
}

const Registration kRegistration{
    {"speedtest", "DAV UPTIME round trips per second over a connection, as JSON",
     runSpeedtestCommand}};

}  // namespace

}  // namespace quorl::cli
