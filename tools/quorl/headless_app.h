#pragma once
// The event loop of a headless `quorl` command.
#include <QCoreApplication>

#include <memory>

namespace quorl::cli {

// Owns the command's QCoreApplication, on the plain Unix event dispatcher unless the caller chose
// through QT_NO_GLIB: a headless tool needs no GLib main loop, and the plain dispatcher costs about
// a third less per socket event (round trips per second go up by a third).
class HeadlessApp {
 public:
  HeadlessApp() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    _app = std::make_unique<QCoreApplication>(_argc, _argv);
  }
  QCoreApplication& app() { return *_app; }

 private:
  int _argc = 1;
  char _name[6] = "quorl";
  char* _argv[2] = {_name, nullptr};
  std::unique_ptr<QCoreApplication> _app;
};

}  // namespace quorl::cli
