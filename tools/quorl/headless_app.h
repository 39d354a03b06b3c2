#pragma once
// The event loop of the `quorl` companion.
#include <QCoreApplication>

#include <memory>
#include <string>

namespace quorl::cli {

// Owns the process's QCoreApplication, on the plain Unix event dispatcher unless the caller chose
// through QT_NO_GLIB: a headless tool needs no GLib main loop, and the plain dispatcher costs about
// a third less per socket event (round trips per second go up by a third). `programName` ("quorl"
// or "quorl COMMAND") is what the help's usage line names. The data directory is the window's.
class HeadlessApp {
 public:
  explicit HeadlessApp(std::string programName) : _name(std::move(programName)) {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    _argv[0] = _name.data();
    _app = std::make_unique<QCoreApplication>(_argc, _argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorl-terminal"));
  }
  QCoreApplication& app() { return *_app; }

 private:
  std::string _name;
  int _argc = 1;
  char* _argv[2] = {nullptr, nullptr};
  std::unique_ptr<QCoreApplication> _app;
};

}  // namespace quorl::cli
