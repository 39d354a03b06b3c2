#include "app/first_frame_report.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdio>
#include <ctime>

#include "widgets/first_frame_watcher.h"

namespace quorl {

void reportFirstFrameIfAsked(QWidget* window) {
  if (!qEnvironmentVariableIsSet("QUORL_REPORT_FIRST_FRAME")) return;
  new FirstFrameWatcher(window, [] {
    QGuiApplication::sync();  // a round trip: the display server has taken the frame
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-frame monotonic-ns=%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
  }, window);
}

}  // namespace quorl
