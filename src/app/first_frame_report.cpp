#include "app/first_frame_report.h"

#include <QGuiApplication>
#include <QWidget>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "widgets/first_frame_watcher.h"

namespace quorl {

void roundTripToDisplayServer() {
  // On X11 one request answered by the server, on the toolkit's own connection, so it queues
  // behind the frame's drawing requests. QGuiApplication::sync() does the round trip too, but
  // then runs the event loop, and with it whatever was queued behind the first frame.
  auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                  ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                  : nullptr;  // the offscreen platform answers too, without a connection
  if (x11 && x11->connection()) {
    struct Cookie {
      unsigned int sequence;
    };
    using Request = Cookie (*)(xcb_connection_t*);
    using Reply = void* (*)(xcb_connection_t*, Cookie, void**);
    // libxcb is loaded with the xcb platform; found by name, its headers are not needed.
    static const auto request = reinterpret_cast<Request>(dlsym(RTLD_DEFAULT, "xcb_get_input_focus"));
    static const auto reply = reinterpret_cast<Reply>(dlsym(RTLD_DEFAULT, "xcb_get_input_focus_reply"));
    if (request && reply) {
      std::free(reply(x11->connection(), request(x11->connection()), nullptr));
      return;
    }
  }
  QGuiApplication::sync();
}

void reportFirstFrameIfAsked(QWidget* window) {
  if (!qEnvironmentVariableIsSet("QUORL_REPORT_FIRST_FRAME")) return;
  new FirstFrameWatcher(window, [] {
    roundTripToDisplayServer();  // the display server has taken the frame
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-frame monotonic-ns=%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
  }, window);
}

}  // namespace quorl
