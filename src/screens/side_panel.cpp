/*
 * Keeps one number, the openness from 0 to 1, and derives the panel's width, its visibility and
 * the content's opacity from it in _apply. setShown picks the target and either jumps there or
 * lets the animation feed values to _apply step by step; setContent goes through the same
 * function, so new content joins at the current openness. At a full width of 300 and openness 0.5
 * the panel is 150 wide while the content keeps 299.
 */
#include "screens/side_panel.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "theme/theme_fade.h"

namespace quorl {

SidePanel::SidePanel(int fullWidth, Qt::Edge borderEdge, QWidget* parent)
    : QWidget(parent), _fullWidth(fullWidth), _edge(borderEdge) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  _animation.setDuration(kAnimationMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { _apply(value.toReal()); });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  _apply(1);
}

QSize SidePanel::sizeHint() const { return {int(std::lround(_fullWidth * _openness)), 400}; }

void SidePanel::setShown(bool shown, bool animate) {
  if (shown == _shown && !isAnimating()) return;
  _shown = shown;
  _animation.stop();
  if (!animate) {
    _apply(shown ? 1 : 0);
    return;
  }
  // Starting from the current openness lets a panel that is reversed halfway turn back without a
  // jump.
  _animation.setStartValue(_openness);
  _animation.setEndValue(shown ? 1.0 : 0.0);
  _animation.start();
}

void SidePanel::setContent(QWidget* content) {
  // The effect is a child of the content and goes with it, so _opacity may be used only while the
  // QPointer _content is set.
  delete _content.data();
  _content = content;
  if (!content) return;
  content->setParent(this);
  _opacity = new QGraphicsOpacityEffect(content);
  content->setGraphicsEffect(_opacity);
  _apply(_openness);
  content->show();
}

void SidePanel::_apply(qreal openness) {
  _openness = openness;
  const int width = int(std::lround(_fullWidth * openness));
  setFixedWidth(width);
  // Not yet placed in a window, showing would open the panel as a window of its own.
  if (parentWidget()) {
    setVisible(width > 0);
  } else if (width == 0) {
    hide();
  }
  if (_content) {
    _opacity->setOpacity(openness);
    // Laid out at the full width; the panel's own width clips it.
    const int left = _edge == Qt::LeftEdge ? 1 : 0;
    _content->setGeometry(left, 0, _fullWidth - 1, height());
  }
  update();
}

void SidePanel::resizeEvent(QResizeEvent*) {
  if (_content) _content->setGeometry(_edge == Qt::LeftEdge ? 1 : 0, 0, _fullWidth - 1, height());
}

void SidePanel::paintEvent(QPaintEvent*) {
  if (!_shown) return;
  QPainter painter(this);
  painter.setPen(ThemeFade::shared().theme().scheme().outlineVariant);
  const int x = _edge == Qt::LeftEdge ? 0 : width() - 1;
  painter.drawLine(x, 0, x, height());
}

}  // namespace quorl
