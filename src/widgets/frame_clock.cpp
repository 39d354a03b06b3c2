/*
 * Drives all listeners from one timer, which runs only while someone has joined and the clock is
 * not held. Joining, leaving, holding and the destruction of a listener all end in _follow(),
 * which brings the timer in line. A Stopwatch joins its listener when it starts, and when it stops
 * it adds the finished stretch to its total and leaves.
 */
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
  // A listener is listed once however often it joins, so a single leave() removes it.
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

void FrameClock::setHeld(bool held) {
  if (held == _held) return;
  _held = held;
  _follow();
}

void FrameClock::_follow() {
  if (_listeners.isEmpty() || _held) {
    // A timer already running is left alone below, since starting it again would put off the next
    // tick for everyone.
    _timer.stop();
  } else if (!_timer.isActive()) {
    _timer.start();
  }
}

FrameClock::Stopwatch::~Stopwatch() { run(false); }

void FrameClock::Stopwatch::run(bool run) {
  if (run == _running) return;
  FrameClock& clock = shared();
  _running = run;
  if (run) {
    _resumedAtMs = clock.nowMs();
    clock.join(_listener);
  } else {
    _runMs += clock.nowMs() - _resumedAtMs;
    clock.leave(_listener);
  }
}

void FrameClock::Stopwatch::reset() {
  _runMs = 0;
  _resumedAtMs = shared().nowMs();
}

}  // namespace quorl
