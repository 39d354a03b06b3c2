#include "widgets/pulse_glow.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "theme/fx.h"
#include "widgets/frame_clock.h"

namespace quorl {

PulseGlow::PulseGlow(QWidget* child, const QColor& color, bool active, qreal low, qreal high, qreal radius,
                     int margin, QWidget* parent)
    : QWidget(parent), _child(child), _color(color), _active(active), _low(low), _high(high), _radius(radius),
      _intensity(low) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(child);
  connect(&FrameClock::shared(), &FrameClock::tick, this, &PulseGlow::_step);
}

PulseGlow::~PulseGlow() { FrameClock::shared().leave(this); }

qreal PulseGlow::swing(qint64 ms, qreal low, qreal high) {
  static const QEasingCurve ease(QEasingCurve::InOutSine);
  const qint64 at = ms % (2 * kHalfCycleMs);
  const qreal upward = ease.valueForProgress(qreal(std::min<qint64>(at, kHalfCycleMs)) / kHalfCycleMs);
  const qreal downward = ease.valueForProgress(qreal(std::max<qint64>(at - kHalfCycleMs, 0)) / kHalfCycleMs);
  return low + (high - low) * (upward - downward);
}

void PulseGlow::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  _follow(isVisible());
  update();
}

void PulseGlow::setColor(const QColor& color) {
  if (color == _color) return;
  _color = color;
  update();
}

// Runs the swing only while active and on screen; turning it off resets it to the start.
void PulseGlow::_follow(bool onScreen) {
  if (!_active) {
    _run(false);
    _swingMs = 0;
    _intensity = _low;
  } else {
    _run(onScreen);
  }
}

void PulseGlow::_run(bool run) {
  if (run == _running) return;
  FrameClock& clock = FrameClock::shared();
  _running = run;
  if (run) {
    _resumedAtMs = clock.nowMs();
    clock.join(this);
  } else {
    _swingMs += clock.nowMs() - _resumedAtMs;
    clock.leave(this);
  }
}

// One tick of the shared clock: repaint once the intensity moved a visible step, and at both ends.
void PulseGlow::_step(qint64 nowMs) {
  if (!_running) return;
  const qreal next = swing(_swingMs + nowMs - _resumedAtMs, _low, _high);
  const bool end = (next == _low || next == _high) && next != _intensity;
  if (!end && std::abs(next - _intensity) < kRepaintStep) return;
  _intensity = next;
  update();
}

void PulseGlow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _follow(true);
}

void PulseGlow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _follow(false);
}

void PulseGlow::paintEvent(QPaintEvent*) {
  if (!_active || !_child) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = _child->geometry();
  const qreal radius = std::min(_radius, std::min(box.width(), box.height()) / 2);
  Fx::paintGlow(p, box, radius, _color, _intensity);
}

}  // namespace quorl
