/*
 * Plays a one-time entrance: the first show event attaches an opacity effect and starts the
 * animation, whose values go through _apply to set both opacity and vertical position. At progress
 * 1 the effect is dropped and the layout takes over placement again.
 */
#include "widgets/fade_slide_in.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace quorl {

FadeSlideIn::FadeSlideIn(QWidget* child, int durationMs, int offsetPx, bool animate, QWidget* parent)
    : QWidget(parent), _child(child), _offsetPx(offsetPx), _pending(animate), _progress(animate ? 0 : 1) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  _animation.setDuration(durationMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _apply(v.toDouble()); });
  connect(&_animation, &QVariantAnimation::finished, this, [this] { _apply(1); });
}

void FadeSlideIn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!_pending) return;
  _pending = false;
  // The opacity effect lives only for the entrance; afterwards the child paints directly.
  _fade = new QGraphicsOpacityEffect(_child);
  _child->setGraphicsEffect(_fade);
  // Applied before the animation starts, so the first paint is already transparent and shifted; it
  // needs _fade to be set.
  _apply(0);
  _animation.start();
}

void FadeSlideIn::_apply(qreal progress) {
  _progress = progress;
  // With an offset of 16, progress 0.25 puts the child 12 pixels below its place.
  const int dy = int(std::lround(_offsetPx * (1 - progress)));
  _child->move(_child->x(), layout()->contentsRect().top() + dy);
  if (progress >= 1) {
    if (_fade) _child->setGraphicsEffect(nullptr);  // deletes the effect
    layout()->invalidate();
  } else if (_fade) {
    _fade->setOpacity(progress);
  }
}

}  // namespace quorl
