// `quorl sim --listen HOST:PORT [--uptime SECONDS]`: a DAV controller simulator on a TCP port.
#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "command.h"
#include "session/dav_simulator.h"
#include "transport/tcp_server_transport.h"

namespace quorl::cli {
namespace {

constexpr const char* kUsage =
    "Usage: quorl sim --listen HOST:PORT [--uptime SECONDS]\n"
    "  Simulates a DAV controller on a TCP port (0 picks a free one) for any number of clients.\n"
    "  Answers UPTIME, FW_VERSION, SERIAL, CONFIG_ID, RELAY, RELAY_READ_ALL and TEST_EEPROM;\n"
    "  other commands get the error reply FE BB; frames with a bad CRC get no answer.\n"
    "  --uptime SECONDS  the UPTIME counter at start (default 0)\n"
    "  Prints 'listening on ADDRESS:PORT' once it listens; SIGINT or SIGTERM end it.\n";

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

struct Options {
  QString host;
  quint16 port = 0;
  std::uint32_t uptime = 0;
};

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
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  if (!parseNumber(text.substr(colon + 1), 65535, port)) return false;
  options.host = QString::fromStdString(host);
  options.port = quint16(port);
  return true;
}

int usageError(const char* message) {
  std::fprintf(stderr, "quorl sim: %s\n\n%s", message, kUsage);
  return 2;
}

int runSim(const Args& args) {
  Options options;
  bool haveListen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((arg == "--listen" || arg == "--uptime") && i + 1 >= args.size())
      return usageError(("missing value after " + arg).c_str());
    if (arg == "--listen") {
      if (!parseListen(args[++i], options)) return usageError("--listen wants HOST:PORT");
      haveListen = true;
    } else if (arg == "--uptime") {
      unsigned long seconds = 0;
      if (!parseNumber(args[++i], 0xFFFFFFFFul, seconds))
        return usageError("--uptime wants a whole number of seconds");
      options.uptime = std::uint32_t(seconds);
    } else {
      return usageError(("unknown argument " + arg).c_str());
    }
  }
  if (!haveListen) return usageError("--listen HOST:PORT is required");

  int argc = 1;
  char name[] = "quorl";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  BindTarget target = TcpServerTransport::_resolveBind(options.host);
  if (!target.hostName.isEmpty()) {
    const QHostInfo info = QHostInfo::fromName(target.hostName);  // once, before serving
    if (info.addresses().isEmpty()) {
      std::fprintf(stderr, "quorl sim: cannot resolve %s: %s\n", qPrintable(target.hostName),
                   qPrintable(info.errorString()));
      return 1;
    }
    target.address = info.addresses().first();
  }

  DavSimulator simulator(options.uptime);
  if (!simulator.listen(target.address, options.port)) {
    std::fprintf(stderr, "quorl sim: cannot listen on %s:%u: %s\n",
                 qPrintable(target.address.toString()), unsigned(options.port),
                 qPrintable(simulator.errorString()));
    return 1;
  }

  if (::pipe(stopPipe) != 0) return 1;
  QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  QString shown = simulator.serverAddress().toString();
  if (shown.contains(':')) shown = '[' + shown + ']';
  std::printf("listening on %s:%u\n", qPrintable(shown), unsigned(simulator.serverPort()));
  std::fflush(stdout);
  return app.exec();
}

const Registration registration{
    {"sim", "DAV controller simulator on a TCP port (several clients)", runSim}};

}  // namespace
}  // namespace quorl::cli
