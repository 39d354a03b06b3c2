// `quorl monitor`: a headless session on one connection record. Rows are printed once each, when
// they close, in the export form; status changes go to stderr; stdin lines are sent as typed in
// the send bar. With --record the session's traffic is also recorded to a capture file, as the
// window's record toggle does.
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

#include "command.h"
#include "command_line.h"
#include "connection_option.h"
#include "row_stamps.h"
#include "core/json_reader.h"
#include "core/off_thread.h"
#include "core/worker_thread.h"
#include "models/enums.h"
#include "models/json.h"
#include "models/session_config.h"
#include "models/strict_records.h"
#include "models/view_settings.h"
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
    "Подключение задаётся одним из параметров: --connection (запись JSON), --book (запись\n"
    "книжки окна) или --session (вкладка окна). Рабочее пространство окна только читается.\n"
    "В JSON параметров --connection, --display и --send неизвестный вид подключения,\n"
    "неизвестный ключ или значение вне диапазона — ошибка использования (код 2).\n"
    "\n"
    "Когда заканчивается:\n"
    "  --duration СЕК    через СЕК секунд после запуска;\n"
    "  --until-idle СЕК  когда СЕК секунд не было обмена (ни приёма, ни отправки),\n"
    "                    считая с конца первой попытки подключения;\n"
    "  без них, если stdin не терминал и пуст с самого начала (cron, systemd, nohup,\n"
    "  < /dev/null), — только по сигналу;\n"
    "  без них в остальных случаях — когда stdin закончился и первая попытка подключения\n"
    "  завершилась: ждёт, пока байты не перестанут приходить на 1 с (не дольше 5 с).\n"
    "В любом случае заканчивается, когда связь закончилась насовсем (ошибка или закрытие без\n"
    "переподключения) и stdin исчерпан, а SIGINT, SIGTERM или SIGHUP завершают его сразу.\n"
    "Перед выходом отключается и печатает открытую строку. Код выхода 0, или 1, если связь\n"
    "закончилась ошибкой или так и не установилась.\n"
    "\n"
    "С --record ФАЙЛ весь обмен сеанса дописывается в ФАЙЛ в JSON-строках, как это делает\n"
    "запись в окне; `quorl replay ФАЙЛ` показывает его снова.\n"
    "\n"
    "Автоответы вкладки (--session) или записи книжки (--book) работают, как в окне; их\n"
    "отправленные строки помечены «[авто]». --rules ФАЙЛ берёт автоответы и быстрые команды\n"
    "из файла JSON с ключами \"answers\" и \"macros\", как у вкладки в рабочем пространстве,\n"
    "вместо сохранённых. --run НАЗВАНИЕ запускает повтор или последовательность с этим\n"
    "названием, когда связь установлена (можно несколько раз); монитор тогда не заканчивается,\n"
    "пока они идут.");

// When the monitor ends by itself; see kDescription.
struct Ending {
  std::optional<std::chrono::milliseconds> duration;
  std::optional<std::chrono::milliseconds> untilIdle;
};

struct MonitorOptions {
  ConnectionConfig connection;
  DisplaySettings display;
  SendSettings send;
  StampForm timestamps = StampForm::none;
  QString recordPath;  // empty: no recording
  Ending ending;
  std::vector<Macro> macros;
  AnswerSettings answers;
  std::vector<Macro> toRun;  // repeats and sequences started once the link is up
};

Json parseObject(const std::string& option, const std::string& text) {
  std::string error;
  std::optional<Json> json = JsonReader::parse(text, &error);
  if (!json) throw FormatError(option + ": " + error);
  if (!json->is_object()) throw FormatError(option + ": не объект JSON");
  return std::move(*json);
}

// Prints each closed row once, in order, in the export form of the terminal buffer, and the
// link's status changes.
class Printer {
 public:
  Printer(SessionController& session, StampForm timestamps)
      : _session(session), _stamp(timestamps) {}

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
      out += formatRow(buffer.rowAt(*index));
      ++_nextId;
    }
    write(out);
  }

  void printOpenRow() {
    if (const auto row = _session.buffer().pendingRow()) write(formatRow(*row));
  }

  // The first connection attempt came up, failed, or went down again: from now on a line is
  // sent at once, or fails.
  bool firstAttemptEnded() const { return _firstAttemptEnded; }
  // The link was up (connected, or listening) at some time.
  bool everOpen() const { return _everOpen; }

 private:
  std::string formatRow(const TerminalRow& row) { return _stamp(row) + TerminalBuffer::exportRow(row); }

  static void write(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  SessionController& _session;
  RowStamper _stamp;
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
  bool any = false;  // a line came at all
};

// The thread that waits for the lines of stdin. Kept to the end of the process: a read still
// blocked then is simply left.
WorkerThread& stdinReader() {
  static WorkerThread* const worker = new WorkerThread;
  return *worker;
}

// Reads stdin line by line off the event loop until it ends; each line comes back to `input`
// on the event loop.
QCoro::Task<void> readInputLines(InputLines& input) {
  for (;;) {
    QCoro::Task<std::optional<std::string>> reading = runOffThread(stdinReader(), []() -> std::optional<std::string> {
      std::string line;
      if (!std::getline(std::cin, line)) return std::nullopt;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    });
    std::optional<std::string> line = co_await reading;
    if (!line) break;
    input.lines.push_back(std::move(*line));
    input.any = true;
  }
  input.ended = true;
}

int gSignalPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(gSignalPipe[0], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP set `stop` on the event loop. A signal the process was started
// with ignored (SIGHUP under nohup, SIGINT of a background job) stays ignored.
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
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (signal != SIGTERM && sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

QCoro::Task<int> runMonitor(SessionController& session, Printer& printer, InputLines& input,
                            const bool& stop, Ending ending, std::vector<Macro> toRun) {
  using Clock = std::chrono::steady_clock;
  const bool stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
  session.openLink();  // completes when the first attempt is made; statuses tell the rest
  const auto started = Clock::now();
  auto lastTraffic = started;
  std::uint64_t traffic = 0;
  bool quietPhase = false;  // stdin ended: wait for the replies, then end
  bool attemptEnded = false;
  const bool ranCommands = !toRun.empty();

  // Lines are sent one after the other, in order, each once the previous send completed. Lines
  // given before the first attempt ended wait for it; later ones go at once, or fail.
  while (!stop) {
    const auto now = Clock::now();
    // Quiet is counted from the end of the first attempt: connecting is not idleness.
    const std::uint64_t moved = session.buffer().rxBytes() + session.buffer().txBytes();
    if (moved != traffic || !attemptEnded) {
      traffic = moved;
      lastTraffic = now;
    }
    attemptEnded = printer.firstAttemptEnded();
    // The commands to run start once, when the first attempt has brought the link up.
    if (attemptEnded && !toRun.empty()) {
      if (session.canSend()) {
        for (const Macro& macro : toRun) session.automation().start(macro);
      }
      toRun.clear();
    }
    const bool running = session.automation().anyRunning();
    if (ending.duration && now - started >= *ending.duration) break;
    if (ending.untilIdle && attemptEnded && now - lastTraffic >= *ending.untilIdle) break;
    const bool inputDone = input.ended && input.lines.empty();
    if (inputDone && attemptEnded && !running && !ending.duration && !ending.untilIdle &&
        (input.any || stdinIsTerminal || ranCommands)) {
      quietPhase = true;  // the replies to the last lines may still be in flight
      break;
    }
    const LinkState state = session.linkStatus().state;
    if (inputDone && attemptEnded && (state == LinkState::error || state == LinkState::idle)) {
      break;  // over for good: no reconnect is coming
    }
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
  if (quietPhase) {
    const auto inputEnded = Clock::now();
    auto lastBytes = inputEnded;
    std::uint64_t seen = session.buffer().rxBytes();
    while (!stop) {
      const auto now = Clock::now();
      if (session.buffer().rxBytes() != seen) {
        seen = session.buffer().rxBytes();
        lastBytes = now;
      }
      if (now - lastBytes >= kQuietAfterInput || now - inputEnded >= kMostWaitAfterInput) break;
      co_await QCoro::sleepFor(kPollPeriod);
    }
  }

  const bool failed = session.linkStatus().state == LinkState::error || !printer.everOpen();
  co_await session.closeLink();
  co_await QCoro::sleepFor(kPollPeriod);  // the closing notices of the link
  printer.printClosedRows();
  printer.printOpenRow();
  co_return failed ? kExitLinkError : kExitOk;
}

// `base` with the keys given as JSON to `option` put over it, checked strictly (`strict` reads
// the record); false after a usage error was printed.
template <class Record>
bool readOver(const CommandLine& cli, const QCommandLineOption& option,
              Record (*strict)(const Json&), Record& record) {
  if (!cli.isSet(option)) return true;
  const std::string name = "--" + option.names().first().toStdString();
  try {
    const Json given = parseObject(name, cli.value(option).toStdString());
    strict(given);
    Json merged = record.toJson();
    for (const auto& [key, value] : given.items()) merged[key] = value;
    record = Record::fromJson(merged);
    return true;
  } catch (const FormatError& e) {
    const std::string what = e.what();
    cli.usageError(QString::fromStdString(what.starts_with(name) ? what : name + ": " + what));
    return false;
  }
}

// The "answers" and "macros" of a rules file, each in place of the given ones when present.
bool readRules(const QString& path, std::vector<Macro>& macros, AnswerSettings& answers, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("не открыть «%1»: %2").arg(path, file.errorString());
    return false;
  }
  std::string parseError;
  const std::optional<Json> json = JsonReader::parse(file.readAll().toStdString(), &parseError);
  if (!json || !json->is_object()) {
    *error = json ? QStringLiteral("не объект JSON") : QString::fromStdString(parseError);
    return false;
  }
  try {
    if (json->contains("answers")) answers = answersFromJson(*json);
    if (json->contains("macros")) macros = macrosFromJson(*json);
  } catch (const FormatError& e) {
    *error = QString::fromStdString(e.what());
    return false;
  }
  return true;
}

// SECONDS as a positive number (a fraction allowed), up to a year.
std::optional<std::chrono::milliseconds> parseSeconds(const QString& text) {
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || !(seconds > 0) || seconds > 366.0 * 86'400) return std::nullopt;
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

int runMonitorCommand(const QStringList& args) {
  CommandLine cli(QStringLiteral("monitor"), kDescription);
  const ConnectionOption connectionOption(cli);
  const QCommandLineOption viewOption(QStringLiteral("view"),
                                      QStringLiteral("text (по умолчанию), hex или protocol"),
                                      QStringLiteral("РЕЖИМ"));
  const QCommandLineOption displayOption(
      QStringLiteral("display"),
      QStringLiteral("настройки отображения (encoding, newlineMode, showTx, …); с --book или "
                     "--session заменяют только названные ключи"),
      QStringLiteral("JSON"));
  const QCommandLineOption sendOption(
      QStringLiteral("send"),
      QStringLiteral("настройки отправки (mode, lineEnding, expandEscapes); с --book или "
                     "--session заменяют только названные ключи"),
      QStringLiteral("JSON"));
  const QCommandLineOption recordOption(QStringLiteral("record"),
                                        QStringLiteral("дописывать обмен сеанса в ФАЙЛ (JSON-строки)"),
                                        QStringLiteral("ФАЙЛ"));
  const QCommandLineOption durationOption(QStringLiteral("duration"),
                                          QStringLiteral("закончить через СЕК секунд после запуска"),
                                          QStringLiteral("СЕК"));
  const QCommandLineOption rulesOption(
      QStringLiteral("rules"),
      QStringLiteral("автоответы и быстрые команды из ФАЙЛА JSON (ключи answers и macros)"),
      QStringLiteral("ФАЙЛ"));
  const QCommandLineOption runOption(
      QStringLiteral("run"), QStringLiteral("запустить повтор или последовательность с этим НАЗВАНИЕМ"),
      QStringLiteral("НАЗВАНИЕ"));
  const QCommandLineOption untilIdleOption(
      QStringLiteral("until-idle"), QStringLiteral("закончить, когда СЕК секунд не было обмена"),
      QStringLiteral("СЕК"));
  for (const auto* option : {&viewOption, &displayOption, &sendOption}) cli.addOption(*option);
  TimestampsOption timestampsOption(
      cli, QStringLiteral("печатать время каждой строки (время прихода её первого байта)"));
  for (const auto* option : {&recordOption, &durationOption, &untilIdleOption, &rulesOption, &runOption}) {
    cli.addOption(*option);
  }
  if (const auto status = cli.parse(timestampsOption.prepare(args))) return *status;
  if (!cli.positionals().isEmpty()) {
    return cli.usageError(QStringLiteral("лишний аргумент «%1»").arg(cli.positionals().first()));
  }

  MonitorOptions options;
  const std::optional<StampForm> stamps = timestampsOption.form(cli);
  if (!stamps) return kExitUsage;
  options.timestamps = *stamps;
  options.recordPath = cli.value(recordOption);
  if (cli.isSet(recordOption) && options.recordPath.isEmpty()) {
    return cli.usageError(QStringLiteral("--record: не указан файл"));
  }
  for (const auto& [option, value] : {std::pair{&durationOption, &options.ending.duration},
                                      std::pair{&untilIdleOption, &options.ending.untilIdle}}) {
    if (!cli.isSet(*option)) continue;
    *value = parseSeconds(cli.value(*option));
    if (!*value) {
      return cli.usageError(QStringLiteral("--%1: недопустимое значение «%2»; нужно число секунд больше 0")
                                .arg(option->names().first(), cli.value(*option)));
    }
  }
  std::optional<ChosenConnection> chosen = connectionOption.choose(cli);
  if (!chosen) return kExitUsage;
  options.connection = std::move(chosen->connection);
  if (chosen->display) options.display = *chosen->display;
  if (chosen->send) options.send = *chosen->send;
  options.macros = std::move(chosen->macros);
  options.answers = std::move(chosen->answers);
  if (cli.isSet(rulesOption)) {
    QString error;
    if (!readRules(cli.value(rulesOption), options.macros, options.answers, &error)) {
      return cli.usageError(QStringLiteral("--rules: ") + error);
    }
  }
  for (const QString& name : cli.values(runOption)) {
    const auto found = std::find_if(options.macros.begin(), options.macros.end(),
                                    [&](const Macro& m) { return QString::fromStdString(m.name) == name; });
    if (found == options.macros.end()) {
      return cli.usageError(QStringLiteral("--run: команды «%1» нет").arg(name));
    }
    if (!found->repeats() && !found->isSequence()) {
      return cli.usageError(QStringLiteral("--run: «%1» — не повтор и не последовательность").arg(name));
    }
    options.toRun.push_back(*found);
  }
  if (!readOver(cli, displayOption, &strictDisplay, options.display) ||
      !readOver(cli, sendOption, &strictSend, options.send)) {
    return kExitUsage;
  }
  if (cli.isSet(viewOption)) {
    const QString value = cli.value(viewOption);
    const ViewMode view = byNameOr(Json(value.toStdString()), ViewMode::text);
    if (QString::fromUtf8(enumName(view).data(), qsizetype(enumName(view).size())) != value) {
      return cli.usageError(
          QStringLiteral("--view: недопустимое значение «%1»; допустимы: text, hex, protocol").arg(value));
    }
    DisplaySettings::Changes changes;
    changes.viewMode = view;
    options.display = options.display.copyWith(changes);
  }
  // Last: it may ask for a password on the terminal.
  if (!connectionOption.addSecrets(cli, options.connection, chosen->recordId)) return kExitUsage;

  QCoreApplication& app = *QCoreApplication::instance();

  bool stop = false;
  watchStopSignals(&app, stop);

  InputLines input;
  const auto startInput = [&input] { QCoro::connect(readInputLines(input), QCoreApplication::instance(), [] {}); };

  auto session = std::make_unique<SessionController>(
      options.connection, "monitor", "monitor",
      SessionOptions{false, options.display, options.macros, options.send});
  session->setAnswers(options.answers);
  // An SSH gateway may ask questions on the terminal while logging in: a terminal's lines are
  // read only once the first attempt ended, so that no answer is taken for a line to send.
  if (::isatty(STDIN_FILENO) == 1 && options.connection.as<SshTunnelConfig>() != nullptr) {
    auto started = std::make_shared<QMetaObject::Connection>();
    *started = QObject::connect(session.get(), &SessionController::changed, &app, [&session, started, startInput] {
      const LinkState state = session->linkStatus().state;
      if (state != LinkState::connected && state != LinkState::error) return;
      QObject::disconnect(*started);
      startInput();
    });
  } else {
    startInput();
  }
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
  QCoro::connect(runMonitor(*session, printer, input, stop, options.ending, options.toRun), &app, [&status](int result) {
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
