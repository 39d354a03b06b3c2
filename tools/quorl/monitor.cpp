// `quorl monitor`: a headless session on one connection record. Rows are printed once each, when
// they close, in the export form; status changes go to stderr; stdin lines are sent as typed in
// the send bar. With --record the session's traffic is also recorded to a capture file, as the
// window's record toggle does.
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QCoroTask>
#include <QCoroTimer>

#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "command.h"
#include "command_line.h"
#include "connection_option.h"
#include "core/bytes.h"
#include "core/json_reader.h"
#include "models/enums.h"
#include "models/json.h"
#include "models/session_config.h"
#include "models/view_settings.h"
#include "protocol/protocol_lens.h"
#include "session/session_controller.h"
#include "session/session_recorder.h"
#include "transport/transport.h"

namespace quorl::cli {

namespace {

constexpr int kExitLinkError = 1;

constexpr auto kQuietAfterInput = std::chrono::milliseconds(1000);  // no bytes this long: done
constexpr auto kMostWaitAfterInput = std::chrono::milliseconds(5000);
constexpr auto kPollPeriod = std::chrono::milliseconds(20);

// What the send bar says of an empty input, which it never sends.
const QString kNothingToSend = QStringLiteral("Нечего отправлять");

const QString kDescription = QStringLiteral(
    "Ведёт один сеанс без окна. Печатает каждую строку вывода один раз, когда она\n"
    "закрыта, в виде выгрузки (с уведомлениями) на stdout, и каждую смену состояния связи\n"
    "строкой на stderr. Каждая строка stdin отправляется, как набранная в строке отправки;\n"
    "ошибка отправки (в том числе «Нет соединения», пока связи нет) печатается на stderr,\n"
    "пустая строка не отправляется («Нечего отправлять»).\n"
    "\n"
    "Когда stdin закончился и первая попытка подключения завершилась, ждёт, пока байты\n"
    "не перестанут приходить на 1 с (не дольше 5 с), отключается, печатает открытую строку\n"
    "и выходит: 0, или 1, если связь закончилась ошибкой или так и не установилась.\n"
    "SIGINT или SIGTERM завершают его так же, сразу.\n"
    "\n"
    "С --record ФАЙЛ весь обмен сеанса дописывается в ФАЙЛ в JSON-строках, как это делает\n"
    "запись в окне; `quorl replay ФАЙЛ` показывает его снова.");

struct MonitorOptions {
  ConnectionConfig connection;
  DisplaySettings display;
  SendSettings send;
  bool timestamps = false;
  QString recordPath;  // empty: no recording
};

Json parseObject(const std::string& option, const std::string& text) {
  std::string error;
  std::optional<Json> json = JsonReader::parse(text, &error);
  if (!json) throw FormatError(option + ": " + error);
  if (!json->is_object()) throw FormatError(option + ": не объект JSON");
  return std::move(*json);
}

// One row in the export form of the terminal buffer, every line ended by LF.
std::string formatRow(const TerminalRow& row, bool timestamps) {
  std::string out;
  if (timestamps) out += "[" + TerminalBuffer::formatTime(row.time) + "] ";
  const bool sent = row.kind == RowKind::tx;
  if (const auto* notice = row.asNotice()) {
    out += "--- " + notice->text + "\n";
  } else if (const auto* text = row.asText()) {
    out += (sent ? ">> " : "") + text->text + "\n";
  } else if (const auto* frame = row.asProtocol()) {
    out += exportFrameRow(frame->frame, sent);
  } else if (const auto* hex = row.asHex()) {
    constexpr std::size_t kHexColumn = 47;  // 16 bytes as "XX " less the last blank
    std::string digits = Bytes::toHexString(hex->bytes());
    digits.resize(std::max(digits.size(), kHexColumn), ' ');
    out += std::string(sent ? ">" : "<") + " " + Bytes::offset(hex->offset) + "  " + digits + "  " +
           Bytes::toAsciiColumn(hex->bytes()) + "\n";
  }
  return out;
}

// Prints each closed row once, in order, and the link's status changes.
class Printer {
 public:
  Printer(SessionController& session, bool timestamps)
      : _session(session), _timestamps(timestamps) {}

  void onChanged() {
    printClosedRows();
    const LinkStatus& status = _session.linkStatus();
    if (status != _lastStatus) {
      _lastStatus = status;
      const LinkState state = status.state;
      if (state == LinkState::connected || state == LinkState::listening) _everOpen = true;
      if (state == LinkState::idle ? _sawActivity : state != LinkState::connecting) {
        _firstAttemptEnded = true;
      }
      if (state != LinkState::idle) _sawActivity = true;
      std::string line(linkStateName(status.state));
      if (status.message) line += ": " + status.message->toStdString();
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    }
  }

  void printClosedRows() {
    const TerminalBuffer& buffer = _session.buffer();
    if (buffer.rowCount() > 0) {
      // Rows trimmed away before they were printed (more than maxRows in one tick) are lost.
      const std::int64_t oldest = buffer.rowAt(0).id;
      if (oldest >= 0 && oldest > _nextId) _nextId = oldest;
    }
    std::string out;
    while (const auto index = buffer.indexOfId(_nextId)) {
      out += formatRow(buffer.rowAt(*index), _timestamps);
      ++_nextId;
    }
    write(out);
  }

  void printOpenRow() {
    if (const auto row = _session.buffer().pendingRow()) write(formatRow(*row, _timestamps));
  }

  // The first connection attempt came up, failed, or went down again: from now on a line is
  // sent at once, or fails.
  bool firstAttemptEnded() const { return _firstAttemptEnded; }
  // The link was up (connected, or listening) at some time.
  bool everOpen() const { return _everOpen; }

 private:
  static void write(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  SessionController& _session;
  bool _timestamps;
  std::int64_t _nextId = 0;
  LinkStatus _lastStatus;
  bool _sawActivity = false;
  bool _firstAttemptEnded = false;
  bool _everOpen = false;
};

// Lines of stdin, read on a thread of their own so that a slow or silent stdin never blocks
// the event loop.
struct InputLines {
  std::deque<std::string> lines;
  bool ended = false;
};

int gSignalPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(gSignalPipe[0], &byte, 1);
}

// SIGINT and SIGTERM set `stop` on the event loop.
void watchStopSignals(QObject* context, bool& stop) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [&stop] {
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(gSignalPipe[1], &byte, 1);
    stop = true;
  });
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

QCoro::Task<int> runMonitor(SessionController& session, Printer& printer, InputLines& input,
                            const bool& stop) {
  session.openLink();  // completes when the first attempt is made; statuses tell the rest

  // Lines are sent one after the other, in order, each once the previous send completed. Lines
  // given before the first attempt ended wait for it; later ones go at once, or fail.
  while (!stop && !(input.ended && input.lines.empty() && printer.firstAttemptEnded())) {
    if (input.lines.empty() || !printer.firstAttemptEnded()) {
      co_await QCoro::sleepFor(kPollPeriod);
      continue;
    }
    const std::string line = std::move(input.lines.front());
    input.lines.pop_front();
    std::optional<QString> error = kNothingToSend;
    if (!line.empty()) error = co_await session.sendInput(QString::fromStdString(line));
    if (error) print(stderr, *error + QLatin1Char('\n'));
  }

  // Let the replies come in: done after a quiet second, or at most five.
  const auto inputEnded = std::chrono::steady_clock::now();
  auto lastBytes = inputEnded;
  std::uint64_t seen = session.buffer().rxBytes();
  while (!stop) {
    const auto now = std::chrono::steady_clock::now();
    if (session.buffer().rxBytes() != seen) {
      seen = session.buffer().rxBytes();
      lastBytes = now;
    }
    if (now - lastBytes >= kQuietAfterInput || now - inputEnded >= kMostWaitAfterInput) break;
    co_await QCoro::sleepFor(kPollPeriod);
  }

  const bool failed = session.linkStatus().state == LinkState::error || !printer.everOpen();
  co_await session.closeLink();
  co_await QCoro::sleepFor(kPollPeriod);  // the closing notices of the link
  printer.printClosedRows();
  printer.printOpenRow();
  co_return failed ? kExitLinkError : kExitOk;
}

// The record given as JSON to `option`, if given; false after a usage error was printed.
template <class Record>
bool readObject(const CommandLine& cli, const QCommandLineOption& option, Record& record) {
  if (!cli.isSet(option)) return true;
  try {
    record = Record::fromJson(
        parseObject("--" + option.names().first().toStdString(), cli.value(option).toStdString()));
    return true;
  } catch (const FormatError& e) {
    cli.usageError(QString::fromStdString(e.what()));
    return false;
  }
}

int runMonitorCommand(const QStringList& args) {
  CommandLine cli(QStringLiteral("monitor"), kDescription);
  const ConnectionOption connectionOption(cli);
  const QCommandLineOption viewOption(QStringLiteral("view"),
                                      QStringLiteral("text (по умолчанию), hex или protocol"),
                                      QStringLiteral("РЕЖИМ"));
  const QCommandLineOption displayOption(
      QStringLiteral("display"),
      QStringLiteral("настройки отображения (encoding, newlineMode, showTx, …)"),
      QStringLiteral("JSON"));
  const QCommandLineOption sendOption(
      QStringLiteral("send"), QStringLiteral("настройки отправки (mode, lineEnding, expandEscapes)"),
      QStringLiteral("JSON"));
  const QCommandLineOption timestampsOption(QStringLiteral("timestamps"),
                                            QStringLiteral("печатать время каждой строки"));
  const QCommandLineOption recordOption(QStringLiteral("record"),
                                        QStringLiteral("дописывать обмен сеанса в ФАЙЛ (JSON-строки)"),
                                        QStringLiteral("ФАЙЛ"));
  for (const auto* option : {&viewOption, &displayOption, &sendOption, &timestampsOption, &recordOption}) {
    cli.addOption(*option);
  }
  if (const auto status = cli.parse(args)) return *status;
  if (!cli.positionals().isEmpty()) {
    return cli.usageError(QStringLiteral("unknown argument '%1'").arg(cli.positionals().first()));
  }

  MonitorOptions options;
  options.timestamps = cli.isSet(timestampsOption);
  options.recordPath = cli.value(recordOption);
  if (cli.isSet(recordOption) && options.recordPath.isEmpty()) {
    return cli.usageError(QStringLiteral("--record needs a file"));
  }
  if (!readObject(cli, displayOption, options.display) || !readObject(cli, sendOption, options.send)) {
    return kExitUsage;
  }
  if (cli.isSet(viewOption)) {
    const QString value = cli.value(viewOption);
    const ViewMode view = byNameOr(Json(value.toStdString()), ViewMode::text);
    if (QString::fromUtf8(enumName(view).data(), qsizetype(enumName(view).size())) != value) {
      return cli.usageError(QStringLiteral("invalid value '%1' for --view").arg(value));
    }
    DisplaySettings::Changes changes;
    changes.viewMode = view;
    options.display = options.display.copyWith(changes);
  }
  // Last: it may ask for a password on the terminal.
  if (!connectionOption.read(cli, options.connection)) return kExitUsage;

  QCoreApplication& app = *QCoreApplication::instance();

  bool stop = false;
  watchStopSignals(&app, stop);

  InputLines input;
  std::thread([context = QPointer<QCoreApplication>(&app), &input] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      QMetaObject::invokeMethod(
          context.data(), [&input, line] { input.lines.push_back(line); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        context.data(), [&input] { input.ended = true; }, Qt::QueuedConnection);
  }).detach();

  auto session = std::make_unique<SessionController>(
      options.connection, "monitor", "monitor",
      SessionOptions{false, options.display, {}, options.send});
  Printer printer(*session, options.timestamps);
  QObject::connect(session.get(), &SessionController::changed, [&printer] { printer.onChanged(); });
  // From before the link is opened, so that the file has every notice of the session.
  if (!options.recordPath.isEmpty()) {
    QObject::connect(&session->recorder(), &SessionRecorder::failed, [](const QString& reason) {
      print(stderr, QStringLiteral("Запись в файл остановлена: ") + reason + QLatin1Char('\n'));
    });
    session->startRecording(options.recordPath);
  }

  int status = kExitOk;
  QCoro::connect(runMonitor(*session, printer, input, stop), &app, [&status](int result) {
    status = result;
    QCoreApplication::exit(0);
  });
  app.exec();

  session->stopRecording();
  SessionRecorder::waitForWriter();  // the process ends below without running its loop again
  session->dispose();
  session.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The stdin reader may still be blocked in a read; leave without waiting for it.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

const Registration kRegistration{
    {"monitor", "сеанс без окна: строки вывода на stdout, строки stdin отправляются",
     runMonitorCommand}};

}  // namespace

}  // namespace quorl::cli
