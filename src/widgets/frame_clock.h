#pragma once
// One ticker for every idle animation of the window (pulsing glows, the drifting backdrop): it
// ticks every kTickMs while anything listens and stands still otherwise. Because they all step
// on the same tick, the repaints they ask for land in one repaint of the window instead of one
// per animation at its own moment.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace quorl {

class FrameClock : public QObject {
  Q_OBJECT

 public:
  // Ten steps a second: a pulsing glow moves by at most 0.045 of intensity between two steps
  // (a few levels of its faint alpha), and the window repaints at most ten times a second.
  static constexpr int kTickMs = 100;

  static FrameClock& shared();

  // Milliseconds on a monotonic clock shared by all listeners.
  qint64 nowMs() const { return _clock.elapsed(); }
  // How many ticks have been sent.
  qint64 ticks() const { return _ticks; }
  bool isRunning() const { return _timer.isActive(); }
  // Held while nobody can see the window (minimised, hidden, fully covered): no ticks come,
  // whoever listens, and the animations stand where they are until it is let go.
  void setHeld(bool held);
  bool isHeld() const { return _held; }

  // The clock runs while at least one listener has joined and not left (a destroyed listener
  // leaves by itself). Listeners connect to `tick` themselves.
  void join(QObject* listener);
  void leave(QObject* listener);

  // How long an animation has run on the shared clock, not counting the time it stood still.
  // While it runs, its listener is joined to the clock, so ticks come; stopped, it leaves.
  class Stopwatch {
   public:
    explicit Stopwatch(QObject* listener) : _listener(listener) {}
    ~Stopwatch();
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

    bool isRunning() const { return _running; }
    void run(bool run);
    // Milliseconds run by the clock's time `nowMs` (as a tick passes it).
    qint64 elapsedMs(qint64 nowMs) const { return _running ? _runMs + nowMs - _resumedAtMs : _runMs; }
    // Back to no time run; keeps running or standing as it was.
    void reset();

   private:
    QObject* _listener;
    bool _running = false;
    qint64 _runMs = 0;        // how long it ran until it last stopped
    qint64 _resumedAtMs = 0;  // the clock's time when it last started
  };

 Q_SIGNALS:
  void tick(qint64 nowMs);

 private:
  FrameClock();
  void _forget(QObject* listener);
  void _follow();

  QElapsedTimer _clock;
  QTimer _timer;
  QList<QObject*> _listeners;
  qint64 _ticks = 0;
  bool _held = false;
};

}  // namespace quorl
