#include "widgets/first_frame_watcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace quorl {

FirstFrameWatcher::FirstFrameWatcher(QWidget* window, std::function<void()> callback, QObject* parent)
    : QObject(parent), _window(window), _callback(std::move(callback)) {
  // The native window exists only once the widget is shown: until then, wait for the showing.
  window->installEventFilter(this);
  _watchHandle();
}

void FirstFrameWatcher::_watchHandle() {
  QWindow* handle = _window ? _window->windowHandle() : nullptr;
  if (!handle || _seen) return;
  if (handle->isExposed()) {
    _frameSeen();
    return;
  }
  handle->removeEventFilter(this);  // never twice
  handle->installEventFilter(this);
}

bool FirstFrameWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (_seen) return false;
  if (watched == _window && event->type() == QEvent::Show) {
    _watchHandle();
  } else if (_window && watched == _window->windowHandle() && event->type() == QEvent::Expose) {
    // The widget paints after this filter, while the same exposure is handled; the callback is
    // queued behind that frame.
    if (_window->windowHandle()->isExposed()) _frameSeen();
  }
  return false;
}

void FirstFrameWatcher::_frameSeen() {
  _seen = true;
  if (_window) {
    _window->removeEventFilter(this);
    if (QWindow* handle = _window->windowHandle()) handle->removeEventFilter(this);
  }
  QTimer::singleShot(0, this, [this] {
    if (_callback) _callback();
  });
}

namespace {

// Carries the work; delivered to a receiver made for it, a child of the context.
class LateWork : public QEvent {
 public:
  explicit LateWork(std::function<void()> work) : QEvent(type()), work(std::move(work)) {}
  static Type type() {
    static const Type registered = Type(QEvent::registerEventType());
    return registered;
  }
  std::function<void()> work;
};

class LateReceiver : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* event) override {
    if (event->type() != LateWork::type()) return QObject::event(event);
    std::function<void()> work = std::move(static_cast<LateWork*>(event)->work);
    deleteLater();
    work();
    return true;
  }
};

}  // namespace

void runAfterPendingEvents(QObject* context, std::function<void()> work) {
  QCoreApplication::postEvent(new LateReceiver(context), new LateWork(std::move(work)), Qt::LowEventPriority);
}

}  // namespace quorl
