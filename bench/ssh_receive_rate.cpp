// How fast a session takes in what its link receives while the far end floods it: bytes per
// second into the session's terminal buffer over a few seconds, after the link came up. Used by
// bench/ssh_tunnel.sh to set the SSH tunnel beside a TCP client on the local port of OpenSSH's
// own `ssh -L` through the same gateway, the same session either way.
//
// Usage: ssh_receive_rate CONNECTION_JSON SECONDS
// Prints the bytes per second on stdout and the process's CPU seconds per MB on stderr.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoroTask>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "core/allocator_tuning.h"
#include "models/json.h"
#include "models/session_config.h"
#include "session/session_controller.h"
#include "session/terminal_buffer.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ssh_receive_rate CONNECTION_JSON SECONDS\n");
    return 2;
  }
  quorl::tuneAllocatorForStreaming();  // as the program and the command-line tool do
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorl-terminal"));
  const int seconds = std::atoi(argv[2]);
  quorl::SessionController session(quorl::ConnectionConfig::fromJson(quorl::Json::parse(argv[1])), "bench", "bench");
  QCoro::waitFor(session.openLink());
  QElapsedTimer waited;
  waited.start();
  while (session.linkStatus().state != quorl::LinkState::connected && waited.elapsed() < 20000) spin(20);
  if (session.linkStatus().state != quorl::LinkState::connected) {
    std::fprintf(stderr, "ssh_receive_rate: the link did not come up: %s\n",
                 session.linkStatus().message.value_or(QString()).toUtf8().constData());
    return 1;
  }
  spin(500);  // past the start, the same for both links
  const auto startBytes = session.buffer().rxBytes();
  const double startCpu = cpuSeconds();
  QElapsedTimer clock;
  clock.start();
  spin(seconds * 1000);
  const double elapsed = double(clock.nsecsElapsed()) / 1e9;
  const double bytes = double(session.buffer().rxBytes() - startBytes);
  const double cpu = cpuSeconds() - startCpu;
  std::printf("%.0f\n", bytes / elapsed);
  std::fprintf(stderr, "cpu %.3f s per MB\n", bytes > 0 ? cpu / (bytes / 1e6) : 0.0);
  session.dispose();
  std::fflush(stdout);
  std::_Exit(0);
}
