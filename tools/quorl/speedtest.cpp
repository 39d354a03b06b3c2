// `quorl speedtest`: DAV UPTIME round trips per second over one connection, as in the speed test
// window, printed as one JSON object.
#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>
#include <cstdio>
#include <string>

#include "command.h"
#include "command_line.h"
#include "connection_option.h"
#include "models/json.h"
#include "models/session_config.h"
#include "session/session_controller.h"
#include "session/speed_test.h"
#include "transport/transport.h"

namespace quorl::cli {

namespace {

// Opens one connection, runs SpeedTest over it for a set time and prints the counters as JSON.
// runSpeedtestCommand checks the options, creates the session and the test, and starts the
// coroutine runSpeedtest, which waits for the link, times the run, prints the result and closes
// the link. The coroutine's waits are served by the application's event loop, and its completion
// ends that loop. It works on references to the command's local objects, so they must outlive it.
constexpr int kExitFailed = 1;  // the link did not come up, or the run stopped on an error

// The help text of --seconds repeats this number as a literal, so change both together.
constexpr int kDefaultSeconds = 5;
// Longest wait for the link before the test is tried anyway (a TCP attempt gives up at 10 s).
constexpr auto kLinkWait = std::chrono::milliseconds(12'000);
constexpr auto kPollPeriod = std::chrono::milliseconds(10);

const QString kDescription = QStringLiteral(
    "Подключается и N секунд шлёт запросы DAV GET UPTIME по одному, каждый — как только\n"
    "предыдущий получил ответ или его перестали ждать через M мс, и печатает один объект\n"
    "JSON: sent, received, late, timedOut, perSecond, bestPerSecond, average,\n"
    "lastRoundTripUs, bestRoundTripUs, lastError.\n"
    "\n"
    "Подключение задаётся одним из параметров --connection, --book или --session, как в\n"
    "`quorl monitor`.\n"
    "\n"
    "Код выхода 0 после прогона, 1, если связь не установилась или прогон остановился на\n"
    "ошибке (её называет lastError).");

struct SpeedtestOptions {
  ConnectionConfig connection;
  int seconds = kDefaultSeconds;
  int timeoutMs = SpeedTest::kDefaultTimeoutMs;
};

// Returns nothing for text that is not an integer, for one that overflows int and for one outside
// the inclusive range: with 10 to 60000, "10" passes and "9" does not.
std::optional<int> parseInt(const QString& text, int min, int max) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < min || value > max) return std::nullopt;
  return value;
}

// An absent round trip or error is written as null, so the object has the same ten keys after a
// failed run as after a good one.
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
  // Tells the idle state before the attempt from the idle state after it. Idle on the first poll
  // keeps waiting; idle after any other state means the attempt is over, and the wait ends without
  // using up the deadline.
  bool tried = false;
  while (!session.canSend() && std::chrono::steady_clock::now() < linkDeadline) {
    const LinkState state = session.linkStatus().state;
    if (state != LinkState::idle) tried = true;
    if (state == LinkState::error || (tried && state == LinkState::idle)) break;
    co_await QCoro::sleepFor(kPollPeriod);
  }

  test.setTimeoutMs(options.timeoutMs);
  test.start();
  // Taken after the link wait, so time spent connecting does not shorten the run.
  const auto runEnd = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  while (test.running() && std::chrono::steady_clock::now() < runEnd) {
    // Sleeps in steps of at most 50 ms so that a test which stops by itself is noticed soon. The
    // last step is cut to the time left: with 20 ms to go it sleeps 20 ms, not 50.
    co_await QCoro::sleepFor(std::min<std::chrono::steady_clock::duration>(
        runEnd - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
  }
  test.stop();

  const std::string json = resultJson(test).dump();
  print(stdout, json + "\n");
  // Read before the link is closed, so that nothing the closing does can change the exit code or
  // disagree with the printed JSON.
  const bool failed = test.lastError().has_value();
  // Awaited so that the link is closed before this coroutine completes and the event loop is told
  // to stop.
  co_await session.closeLink();
  co_return failed ? kExitFailed : kExitOk;
}

int runSpeedtestCommand(const QStringList& args) {
  CommandLine cli(QStringLiteral("speedtest"), kDescription);
  const ConnectionOption connectionOption(cli);
  const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                         QStringLiteral("длина прогона (по умолчанию 5)"),
                                         QStringLiteral("N"));
  const QCommandLineOption timeoutOption(
      QStringLiteral("timeout-ms"),
      QStringLiteral("сколько ждать ответа, от 10 до 60000 (по умолчанию 1000)"),
      QStringLiteral("M"));
  cli.addOption(secondsOption);
  cli.addOption(timeoutOption);
  if (const auto status = cli.parse(args)) return *status;
  if (!cli.positionals().isEmpty()) {
    return cli.usageError(QStringLiteral("лишний аргумент «%1»").arg(cli.positionals().first()));
  }

  SpeedtestOptions options;
  if (cli.isSet(secondsOption)) {
    const auto seconds = parseInt(cli.value(secondsOption), 1, 86'400);
    if (!seconds) {
      return cli.usageError(
          QStringLiteral("--seconds: недопустимое значение «%1»; нужно целое число от 1 до 86400")
              .arg(cli.value(secondsOption)));
    }
    options.seconds = *seconds;
  }
  if (cli.isSet(timeoutOption)) {
    const auto ms = parseInt(cli.value(timeoutOption), 10, 60'000);
    if (!ms) {
      return cli.usageError(
          QStringLiteral("--timeout-ms: недопустимое значение «%1»; нужно целое число от 10 до 60000")
              .arg(cli.value(timeoutOption)));
    }
    options.timeoutMs = *ms;
  }
  // Last: it may ask for a password on the terminal.
  if (!connectionOption.read(cli, options.connection)) return kExitUsage;

  QCoreApplication& app = *QCoreApplication::instance();
  SessionController session(options.connection, "speedtest", "speedtest");
  // Declared after the session it points to, so it is also destroyed before it.
  SpeedTest test(&session);
  int status = kExitOk;
  // The exit code travels in `status`, while exit(0) only ends the loop; the value exec() returns
  // is not used.
  QCoro::connect(runSpeedtest(session, test, options), &app, [&status](int result) {
    status = result;
    QCoreApplication::exit(0);
  });
  app.exec();
  // The test goes first because it holds a pointer to the session.
  test.dispose();
  session.dispose();
  // exec() has returned, so no loop is left to carry out pending deleteLater() calls. They are run
  // here, while the local objects still exist.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status;
}

const Registration kRegistration{
    {"speedtest", "круговые запросы DAV UPTIME в секунду по подключению, в JSON",
     runSpeedtestCommand}};

}  // namespace

}  // namespace quorl::cli
