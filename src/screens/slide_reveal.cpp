#include "screens/slide_reveal.h"

#include <QVBoxLayout>

namespace quorl {

SlideReveal::SlideReveal(QWidget* child, bool open, QWidget* parent)
    : QWidget(parent), _child(child), _open(open), _openness(open ? 1 : 0) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  layout->setAlignment(child, Qt::AlignTop);
  _animation.setDuration(kSlideMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _apply(v.toReal()); });
  connect(&_animation, &QVariantAnimation::finished, this, [this] { _apply(_open ? 1 : 0); });
  // Shut from the start it is hidden now; open, it shows with its parent. (Showing it before it
  // has a parent would open it as a window of its own for a moment.)
  if (!open) setVisible(false);
  setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
}

void SlideReveal::setOpen(bool open, bool animate) {
  if (open == _open && !isAnimating()) return;
  _open = open;
  _animation.stop();
  if (!animate || !parentWidget() || !parentWidget()->isVisible()) {
    _apply(open ? 1 : 0);
    return;
  }
  _animation.setStartValue(_openness);
  _animation.setEndValue(open ? 1.0 : 0.0);
  _animation.start();
}

void SlideReveal::_apply(qreal openness) {
  _openness = openness;
  const bool shown = openness > 0;
  if (shown ? isHidden() && parentWidget() : !isHidden()) setVisible(shown);
  // Fully open, the block follows its child's height freely (a list that grows); in between it
  // is clipped to its share of that height.
  setMaximumHeight(openness >= 1 ? QWIDGETSIZE_MAX : int(_child->sizeHint().height() * openness));
  updateGeometry();
}

QSize SlideReveal::sizeHint() const {
  const QSize full = _child->sizeHint();
  return {full.width(), int(full.height() * _openness)};
}

QSize SlideReveal::minimumSizeHint() const {
  const QSize full = _child->minimumSizeHint();
  return {full.width(), int(full.height() * _openness)};
}

}  // namespace quorl
