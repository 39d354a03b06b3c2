// `quorl monitor`: a headless session on one connection record. Rows are printed once each, when
// they close, in the export form; status changes go to stderr; stdin lines are sent as typed in
// the send bar.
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
#include "headless_app.h"
#include "core/bytes.h"
#include "models/enums.h"
#include "models/json.h"
#include "models/session_config.h"
#include "models/view_settings.h"
#include "protocol/protocol_lens.h"
#include "session/session_controller.h"
#include "transport/transport.h"

namespace quorl::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitLinkError = 1;
constexpr int kExitUsage = 2;

constexpr auto kQuietAfterInput = std::chrono::milliseconds(1000);  // no bytes this long: done
constexpr auto kMostWaitAfterInput = std::chrono::milliseconds(5000);
constexpr auto kPollPeriod = std::chrono::milliseconds(20);

constexpr const char* kMonitorHelp =
    "Usage: quorl monitor --connection JSON [--view text|hex|protocol] [--display JSON]\n"
    "                     [--send JSON] [--timestamps]\n"
    "\n"
    "Runs one session headless. Prints every output row once, when it closes, in the\n"
    "export form (notices included) on stdout, and every status change of the link as\n"
    "one line on stderr. Each line read from stdin is sent as typed in the send bar;\n"
    "a send that fails prints its error on stderr.\n"
    "\n"
    "After stdin ends, waits until no bytes arrived for 1 s (at most 5 s), disconnects,\n"
    "prints the open row and exits: 0, or 1 when the link ended in the error state.\n"
    "SIGINT or SIGTERM ends it the same way at once.\n"
    "\n"
    "  --connection JSON  the connection record, e.g.\n"
    "                     {\"kind\":\"tcpClient\",\"host\":\"127.0.0.1\",\"port\":5000}\n"
    "  --view MODE        text (default), hex or protocol\n"
    "  --display JSON     display settings (encoding, newlineMode, showTx, …)\n"
    "  --send JSON        send settings (mode, lineEnding, expandEscapes)\n"
    "  --timestamps       print the time of each row\n"
    "  --help             this text\n";

struct MonitorOptions {
  ConnectionConfig connection;
  DisplaySettings display;
  SendSettings send;
  bool timestamps = false;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "quorl monitor: %s\n\nTry 'quorl monitor --help'.\n", message.c_str());
  return kExitUsage;
}

Json parseObject(const std::string& option, const std::string& text) {
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    throw FormatError(option + " is not a JSON object");
  }
  return json;
}

// Fills `options`; returns an error text, empty on success.
std::string parseArgs(const Args& args, MonitorOptions& options, bool& help) {
  bool haveConnection = false;
  std::optional<ViewMode> view;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return {};
    }
    if (arg == "--timestamps") {
      options.timestamps = true;
      continue;
    }
    if (arg != "--connection" && arg != "--view" && arg != "--display" && arg != "--send") {
      return "unknown argument '" + arg + "'";
    }
    if (i + 1 >= args.size()) return arg + " needs a value";
    const std::string& value = args[++i];
    try {
      if (arg == "--connection") {
        options.connection = ConnectionConfig::fromJson(parseObject(arg, value));
        haveConnection = true;
      } else if (arg == "--display") {
        options.display = DisplaySettings::fromJson(parseObject(arg, value));
      } else if (arg == "--send") {
        options.send = SendSettings::fromJson(parseObject(arg, value));
      } else {
        const ViewMode parsed = byNameOr(Json(value), ViewMode::text);
        if (enumName(parsed) != value) return "invalid value '" + value + "' for --view";
        view = parsed;
      }
    } catch (const FormatError& e) {
      return e.what();
    }
  }
  if (!haveConnection) return "--connection is required";
  if (view) {
    DisplaySettings::Changes changes;
    changes.viewMode = *view;
    options.display = options.display.copyWith(changes);
  }
  return {};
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
      if (status.state != LinkState::idle) _sawActivity = true;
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

  // The link came up, failed, or went down again after trying: lines can be sent (or fail).
  bool settled() const {
    const LinkState state = _lastStatus.state;
    return state == LinkState::connected || state == LinkState::listening ||
           state == LinkState::error || (state == LinkState::idle && _sawActivity);
  }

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

  while (!stop && !printer.settled()) co_await QCoro::sleepFor(kPollPeriod);

  // Lines are sent one after the other, in order, each once the previous send completed.
  while (!stop && !(input.ended && input.lines.empty())) {
    if (input.lines.empty()) {
      co_await QCoro::sleepFor(kPollPeriod);
      continue;
    }
    const std::string line = std::move(input.lines.front());
    input.lines.pop_front();
    const auto error = co_await session.sendInput(QString::fromStdString(line));
    if (error) {
      std::fprintf(stderr, "%s\n", error->toStdString().c_str());
      std::fflush(stderr);
    }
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

  const bool failed = session.linkStatus().state == LinkState::error;
  co_await session.closeLink();
  co_await QCoro::sleepFor(kPollPeriod);  // the closing notices of the link
  printer.printClosedRows();
  printer.printOpenRow();
  co_return failed ? kExitLinkError : kExitOk;
}

int runMonitorCommand(const Args& args) {
  MonitorOptions options;
  bool help = false;
  if (const std::string error = parseArgs(args, options, help); !error.empty()) {
    return usageError(error);
  }
  if (help) {
    std::fputs(kMonitorHelp, stdout);
    return kExitOk;
  }

  HeadlessApp headless;
  QCoreApplication& app = headless.app();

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

  int status = kExitOk;
  QCoro::connect(runMonitor(*session, printer, input, stop), &app, [&status](int result) {
    status = result;
    QCoreApplication::exit(0);
  });
  app.exec();

  session->dispose();
  session.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The stdin reader may still be blocked in a read; leave without waiting for it.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

const Registration kRegistration{
    {"monitor", "run a headless session: rows on stdout, stdin lines sent", runMonitorCommand}};

}  // namespace

}  // namespace quorl::cli
