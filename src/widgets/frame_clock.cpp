#include "widgets/frame_clock.h"

namespace quorl {

FrameClock& FrameClock::shared() {
  static FrameClock* clock = new FrameClock;  // lives as long as the process
  return *clock;
}

FrameClock::FrameClock() {
  _clock.start();
  _timer.setInterval(kTickMs);
  connect(&_timer, &QTimer::timeout, this, [this] {
    ++_ticks;
    Q_EMIT tick(nowMs());
  });
}

void FrameClock::join(QObject* listener) {
  if (_listeners.contains(listener)) return;
  _listeners.append(listener);
  connect(listener, &QObject::destroyed, this, &FrameClock::_forget);
  _follow();
}

void FrameClock::leave(QObject* listener) {
  if (!_listeners.contains(listener)) return;
  disconnect(listener, &QObject::destroyed, this, &FrameClock::_forget);
  _forget(listener);
}

void FrameClock::_forget(QObject* listener) {
  _listeners.removeAll(listener);
  _follow();
}

void FrameClock::_follow() {
  if (_listeners.isEmpty()) {
    _timer.stop();
  } else if (!_timer.isActive()) {
    _timer.start();
  }
}

}  // namespace quorl
