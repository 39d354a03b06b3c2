#include "widgets/pulse_glow.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "theme/fx.h"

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

PulseGlow::~PulseGlow() = default;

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
    _time.run(false);
    _time.reset();
    _intensity = _low;
  } else {
    _time.run(onScreen);
  }
}

// One tick of the shared clock: repaint once the swing reached another of the glow's levels.
// The levels lie kRepaintStep apart (or a little closer, so that both ends are levels) and are
// the same on every swing, so the few glow pixmaps they need are made once and then reused.
void PulseGlow::_step(qint64 nowMs) {
  if (!_time.isRunning()) return;
  const qreal next = swing(_time.elapsedMs(nowMs), _low, _high);
  const qreal span = _high - _low;
  const int steps = std::max(1, int(std::lround(std::abs(span) / kRepaintStep)));
  const qreal level = span == 0 ? _low : _low + span * std::round((next - _low) / span * steps) / steps;
  if (level == _intensity) return;
  _intensity = level;
  update(_glowRegion());
}

qreal PulseGlow::_cornerRadius() const {
  const QRectF box = _child->geometry();
  return std::min(_radius, std::min(box.width(), box.height()) / 2);
}

// What a step of the swing changes on screen: all of it, or with an opaque child only the glow
// around it and under its rounded corners (and its outermost pixels, which antialiasing leaves
// partly clear).
QRegion PulseGlow::_glowRegion() const {
  if (!_childOpaque || !_child) return rect();
  const QRect box = _child->geometry();
  const int corner = int(std::ceil(_cornerRadius()));
  QRegion covered(box.adjusted(corner, 1, -corner, -1));
  covered += box.adjusted(1, corner, -1, -corner);
  return QRegion(rect()) - covered;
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
  Fx::paintGlow(p, _child->geometry(), _cornerRadius(), _color, _intensity);
}

}  // namespace quorl
