/*
 * Wraps a child in a rounded, bordered body and paints a coloured glow around it. Colour and
 * intensity share one _progress: each setter hands its new value and the other's current target to
 * _retarget(), which starts a fresh blend of both. The room for the glow is fixed at construction,
 * so a later change of intensity repaints the panel without moving the child.
 */
#include "widgets/glow_panel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "theme/fx.h"
#include "theme/theme_fade.h"

namespace quorl {

// The room is measured for the larger of `glow` and `maxGlow`. A null child leaves the body empty.
GlowPanel::GlowPanel(QWidget* child, const QColor& color, qreal glow, int paddingPx, qreal radius,
                     const QColor& background, QWidget* parent, qreal maxGlow)
    : QWidget(parent), _child(child), _color(color), _fromColor(color), _glow(glow), _fromGlow(glow),
      _radius(radius), _background(background), _roomPx(int(std::ceil(Fx::glowExtent(std::max(glow, maxGlow))))) {
  auto* layout = new QVBoxLayout(this);
  const int m = _roomPx + paddingPx;
  layout->setContentsMargins(m, m, m, m);
  if (child) layout->addWidget(child);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  _animation.setDuration(kChangeMs);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _progress = v.toDouble();
    update();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

QRect GlowPanel::bodyRect() const { return rect().adjusted(_roomPx, _roomPx, -_roomPx, -_roomPx); }

// Starts a blend from what is on screen now to the new colour and intensity.
void GlowPanel::_retarget(const QColor& color, qreal glow) {
  // Both starts must be taken before the targets are overwritten, as they mix the old ones.
  // Halfway from 0.2 to 0.6 the new blend starts at 0.4.
  _fromColor = lerpColor(_fromColor, _color, _progress);
  _fromGlow = _fromGlow + (_glow - _fromGlow) * _progress;
  _color = color;
  _glow = glow;
  _animation.stop();
  _progress = 0;
  if (isVisible()) {
    _animation.start();
  } else {
    _progress = 1;
  }
  update();
}

void GlowPanel::setColor(const QColor& color) {
  if (color != _color) _retarget(color, _glow);
}

void GlowPanel::setGlow(qreal glow) {
  if (glow != _glow) _retarget(_color, glow);
}

void GlowPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = lerpColor(_fromColor, _color, _progress);
  const qreal glow = _fromGlow + (_glow - _fromGlow) * _progress;
  // The pen straddles the outline, so half its width, 0.7, is taken off each side to keep the
  // border inside bodyRect().
  const QRectF body = QRectF(bodyRect()).adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2);
  Fx::paintGlow(p, body, _radius, color, glow);
  const QColor background = _background.isValid() ? _background : ThemeFade::shared().theme().scheme().surfaceContainer;
  QColor border = color;
  border.setAlphaF(float(kBorderOpacity));
  p.setPen(QPen(border, kBorderWidth));
  p.setBrush(background);
  p.drawRoundedRect(body, _radius, _radius);
}

}  // namespace quorl
