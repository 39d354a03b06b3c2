// `quorl sim --listen HOST:PORT [--uptime SECONDS]`: a DAV controller simulator on a TCP port.
#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "command.h"
#include "command_line.h"
#include "session/dav_simulator.h"
#include "transport/listen_set.h"
#include "transport/tcp_server_transport.h"

namespace quorl::cli {
namespace {

// Listens on a TCP port as a simulated controller until SIGINT or SIGTERM arrives. runSim checks
// the options, turns the host into addresses, starts DavSimulator on them, sets up the stop path,
// and prints the listening addresses before it enters the event loop. To stop, onStopSignal writes
// a byte to stopPipe, and a socket notifier on the read end turns that into a normal quit of the
// loop.
const QString kDescription = QStringLiteral(
    "Изображает контроллер DAV на TCP-порту (0 — любой свободный) для любого числа клиентов.\n"
    "Отвечает на UPTIME, FW_VERSION, SERIAL, CONFIG_ID, RELAY, RELAY_READ_ALL и TEST_EEPROM;\n"
    "на другие команды — ответом-ошибкой FE BB; на кадры с неверным CRC не отвечает.\n"
    "Имя узла слушается на каждом его адресе. Начав слушать, печатает «listening on АДРЕС:ПОРТ»\n"
    "(строку на каждый адрес); SIGINT или SIGTERM завершают его.");

// Global because a signal handler is given no context. The notifier watches [0] and the handler
// writes to [1].
int stopPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. write() is one of them
// and QCoreApplication::quit() is not, hence the detour through the pipe.
void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

struct Options {
  QString host;
  quint16 port = 0;
  std::uint32_t uptime = 0;
};

// Accepts plain decimal digits up to `max`. The digit check comes first because std::stoul would
// also take leading spaces, a sign or trailing text such as "80x"; the catch covers numbers too
// large for unsigned long. `out` may be overwritten even on failure (70000 against 65535), so read
// it only after true.
bool parseNumber(const std::string& text, unsigned long max, unsigned long& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  try {
    out = std::stoul(text);
  } catch (...) {
    return false;
  }
  return out <= max;
}

// HOST:PORT, with the port after the last colon; an IPv6 host may be written in brackets.
bool parseListen(const std::string& text, Options& options) {
  // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:8080" gives "[::1]" and "8080", and
  // the brackets are then removed. ":8080" leaves the host empty.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  if (!parseNumber(text.substr(colon + 1), 65535, port)) return false;
  // Stored only once both parts have passed, so a refused text leaves `options` unchanged.
  options.host = QString::fromStdString(host);
  options.port = quint16(port);
  return true;
}

int runSim(const QStringList& args) {
  CommandLine cli(QStringLiteral("sim"), kDescription);
  const QCommandLineOption listenOption(QStringLiteral("listen"),
                                        QStringLiteral("адрес и порт, на которых слушать"),
                                        QStringLiteral("АДРЕС:ПОРТ"));
  const QCommandLineOption uptimeOption(
      QStringLiteral("uptime"), QStringLiteral("счётчик UPTIME при запуске (по умолчанию 0)"),
      QStringLiteral("СЕКУНДЫ"));
  cli.addOption(listenOption);
  cli.addOption(uptimeOption);
  if (const auto status = cli.parse(args)) return *status;
  if (!cli.positionals().isEmpty()) {
    return cli.usageError(QStringLiteral("лишний аргумент «%1»").arg(cli.positionals().first()));
  }
  Options options;
  if (!cli.isSet(listenOption)) return cli.usageError(QStringLiteral("нужен --listen АДРЕС:ПОРТ"));
  if (!parseListen(cli.value(listenOption).toStdString(), options)) {
    return cli.usageError(QStringLiteral("--listen: нужен адрес в виде АДРЕС:ПОРТ"));
  }
  if (cli.isSet(uptimeOption)) {
    unsigned long seconds = 0;
    // The limit is the largest 32-bit value, so the cast below loses nothing.
    if (!parseNumber(cli.value(uptimeOption).toStdString(), 0xFFFFFFFFul, seconds)) {
      return cli.usageError(QStringLiteral("--uptime: нужно целое число секунд"));
    }
    options.uptime = std::uint32_t(seconds);
  }
  QCoreApplication& app = *QCoreApplication::instance();

  const BindTarget target = TcpServerTransport::_resolveBind(options.host);
  QList<QHostAddress> addresses{target.address};
  if (!target.hostName.isEmpty()) {
    // A non-empty hostName means the host still has to be looked up. fromName blocks until the
    // lookup ends, which holds up no client because the event loop is not running yet.
    const QHostInfo info = QHostInfo::fromName(target.hostName);  // once, before serving
    addresses = distinctAddresses(info.addresses());
    if (addresses.isEmpty()) {
      print(stderr, QStringLiteral("quorl sim: не удаётся найти адрес %1: %2\n")
                        .arg(target.hostName, info.errorString()));
      return 1;
    }
  }

  DavSimulator simulator(options.uptime);
  if (!simulator.listen(addresses, options.port)) {
    print(stderr, QStringLiteral("quorl sim: не удаётся слушать %1:%2: %3\n")
                      .arg(options.host.isEmpty() ? addresses.first().toString() : options.host)
                      .arg(options.port)
                      .arg(simulator.errorString()));
    return 1;
  }
  // Skipped addresses are only reported; the simulator goes on with the ones it could open.
  for (const QString& skipped : simulator.skippedAddresses())
    print(stderr, QStringLiteral("quorl sim: пропущен адрес %1\n").arg(skipped));

  // The pipe must exist before the handlers are installed, since onStopSignal writes to it.
  if (::pipe(stopPipe) != 0) return 1;
  QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // By default, writing to a socket whose peer has gone would end the process with SIGPIPE.
  // Ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);

  // One line per listening address (a host name listens on each of its addresses).
  for (const QHostAddress& address : simulator.serverAddresses()) {
    QString shown = address.toString();
    // Brackets separate an IPv6 address from the port. The port is asked of the simulator because
    // options.port may be 0, meaning any free one.
    if (shown.contains(':')) shown = '[' + shown + ']';
    std::printf("listening on %s:%u\n", qPrintable(shown), unsigned(simulator.serverPort()));
  }
  // Output to a pipe or file is fully buffered, so without the flush a script waiting for these
  // lines would not see them while the loop runs.
  std::fflush(stdout);
  return app.exec();
}

const Registration registration{
    {"sim", "имитатор контроллера DAV на TCP-порту (несколько клиентов)", runSim}};

}  // namespace
}  // namespace quorl::cli
