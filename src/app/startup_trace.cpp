#include "app/startup_trace.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/first_frame_report.h"
#include "widgets/first_frame_watcher.h"

namespace quorl {
namespace {

double nowMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The process's start on the boot-time clock, from /proc (in clock ticks, 10 ms apart here);
// the first mark is measured from it, the later ones from each other on the monotonic clock.
double processStartBootMs() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::size_t pos = close + 2;
  for (int field = 3; field < 22 && pos != std::string::npos; ++field) pos = text.find(' ', pos) + 1;
  if (pos == std::string::npos || pos == 0) return -1;
  return std::stod(text.substr(pos)) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

void startupMark(const char* what) {
  static const bool on = qEnvironmentVariableIsSet("QUORL_STARTUP_TRACE");
  if (!on) return;
  static const double offsetMs = [] {
    const double start = processStartBootMs();
    return start < 0 ? nowMs(CLOCK_MONOTONIC) : nowMs(CLOCK_MONOTONIC) - (nowMs(CLOCK_BOOTTIME) - start);
  }();
  static double previousMs = offsetMs;
  const double now = nowMs(CLOCK_MONOTONIC);
  std::fprintf(stderr, "start-up +%.1f ms (+%.1f ms) %s\n", now - offsetMs, now - previousMs, what);
  previousMs = now;
}

void traceFirstFrame(QWidget* window) {
  if (!qEnvironmentVariableIsSet("QUORL_STARTUP_TRACE")) return;
  new FirstFrameWatcher(window, [] {
    roundTripToDisplayServer();
    startupMark("first frame on screen");
  }, window);
}

}  // namespace quorl
