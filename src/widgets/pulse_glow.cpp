#include "widgets/pulse_glow.h"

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
  auto* up = new QVariantAnimation(&_pulse);
  auto* down = new QVariantAnimation(&_pulse);
  for (auto* half : {up, down}) {
    half->setDuration(kHalfCycleMs);
    half->setEasingCurve(QEasingCurve::InOutSine);
    connect(half, &QVariantAnimation::valueChanged, this, [this, half](const QVariant& v) {
      // The animation ticks 60 times a second, far finer than the glow can show: repaint once
      // the intensity moved a visible step (about 25 times a second), and at both ends.
      const qreal next = v.toDouble();
      const bool end = next == half->startValue().toDouble() || next == half->endValue().toDouble();
      if (!end && std::abs(next - _intensity) < kRepaintStep) return;
      _intensity = next;
      update();
    });
  }
  up->setStartValue(low);
  up->setEndValue(high);
  down->setStartValue(high);
  down->setEndValue(low);
  _pulse.addAnimation(up);
  _pulse.addAnimation(down);
  _pulse.setLoopCount(-1);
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
    _pulse.stop();
    _intensity = _low;
  } else if (!onScreen) {
    if (_pulse.state() == QAbstractAnimation::Running) _pulse.pause();
  } else if (_pulse.state() == QAbstractAnimation::Paused) {
    _pulse.resume();
  } else if (_pulse.state() == QAbstractAnimation::Stopped) {
    _pulse.start();
  }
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
