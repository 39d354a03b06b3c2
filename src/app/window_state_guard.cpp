#include "app/window_state_guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroTimer>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "providers/app_state.h"
#include "providers/sessions_notifier.h"
#include "session/session_controller.h"
#include "widgets/first_frame_watcher.h"
#include "widgets/suggest_field.h"

namespace quorl {

namespace {
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(gSignalPipe[0], &byte, 1);
}
}  // namespace

WindowStateGuard::WindowStateGuard(QWidget* window, AppState& app, QObject* parent)
    : QObject(parent), _window(window), _app(app) {
  _boundsTimer.setSingleShot(true);
  _boundsTimer.setInterval(kBoundsSaveDelayMs);
  connect(&_boundsTimer, &QTimer::timeout, this, [this] {
    if (_exiting || !_window || !_window->isVisible()) return;
    _captureBounds();
    _persist();
  });
  window->installEventFilter(this);
  new FirstFrameWatcher(window, [this] { _autoConnect(); }, this);
}

WindowStateGuard::~WindowStateGuard() {
  _boundsTimer.stop();
  if (_window) _window->removeEventFilter(this);
  if (_signals) {
    delete _signals;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
  }
}

void WindowStateGuard::watchTerminationSignals() {
  if (_signals || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  _signals = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
  connect(_signals, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(gSignalPipe[1], &byte, 1);
    if (_window) _window->close();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool WindowStateGuard::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _window) return false;
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      _scheduleBoundsSave();
      break;
    case QEvent::Close:
      if (_closeAllowed || _exiting) {
        // A second request while saving ends the program at once.
        return false;
      }
      event->ignore();
      _onExitRequested();
      return true;
    default:
      break;
  }
  return false;
}

void WindowStateGuard::_scheduleBoundsSave() {
  if (_exiting) return;
  _boundsTimer.start();
}

void WindowStateGuard::_captureBounds() {
  if (!_window) return;
  if (_window->isMaximized() || _window->isMinimized() || _window->isFullScreen()) return;
  _app.sessions().windowBounds = QRectF(_window->geometry());
}

QCoro::Task<> WindowStateGuard::_autoConnect() {
  // Stored SSH passwords open once the key has come from the keyring (on a worker thread), so
  // a flagged tunnel logs in with its saved password instead of none.
  QPointer<WindowStateGuard> self(this);
  co_await _app.unlockSecrets();
  if (!self || _exiting || !_window || !_window->isVisible()) co_return;
  // Started one after another without waiting: the links come up side by side.
  for (const auto& session : _app.sessions().state().sessions) {
    if (session->autoConnect()) session->openLink();
  }
}

QCoro::Task<> WindowStateGuard::_onExitRequested() {
  _exiting = true;
  _boundsTimer.stop();
  QPointer<WindowStateGuard> self(this);
  // A field being edited hands over its value when it loses the focus; one turn of the event
  // loop lets those handlers run before the state is written.
  // A field left mid-edit when the user switched to another program has no focus to lose now.
  if (_window) {
    for (SuggestField* field : _window->findChildren<SuggestField*>()) field->commitPendingEdit();
  }
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self) co_return;
  _captureBounds();
  _persist();
  co_await _flush();
  if (!self) co_return;
  _closeAllowed = true;
  Q_EMIT exitFinished();
  if (_window) _window->close();
}

void WindowStateGuard::_persist() { _app.persist(); }

QCoro::Task<> WindowStateGuard::_flush() { co_await _app.flush(); }

}  // namespace quorl
