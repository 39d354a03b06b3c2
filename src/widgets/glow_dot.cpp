/*
 * Draws a round lamp by mixing a start and a target value of its colour and lit amount by the
 * shared _progress. The setters ignore a repeated value; otherwise they store the target and call
 * _animate(), which restarts _progress, and each animation tick then asks for a repaint.
 * paintEvent() reads shownColor() and shownLit(), so callers of these two see the values being
 * drawn.
 */
#include "widgets/glow_dot.h"

#include <QPainter>

#include "theme/fx.h"
#include "theme/terminal_palette.h"

namespace quorl {
namespace {
// Room around the lamp for its glow, pixels.
constexpr int kMarginPx = 5;
}  // namespace

GlowDot::GlowDot(const QColor& color, bool lit, int diameter, QWidget* parent)
    : QWidget(parent), _color(color), _fromColor(color), _lit(lit), _fromLit(lit ? 1 : 0), _diameter(diameter) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  _animation.setDuration(kChangeMs);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _progress = v.toDouble();
    update();
  });
}

QColor GlowDot::shownColor() const { return lerpColor(_fromColor, _color, _progress); }

qreal GlowDot::shownLit() const { return _fromLit + ((_lit ? 1.0 : 0.0) - _fromLit) * _progress; }

void GlowDot::_animate() {
  _fromColor = shownColor();
  _fromLit = shownLit();
  _progress = 0;
  // start() does nothing on a running animation, so it is stopped first to run its full time
  // again.
  _animation.stop();
  if (isVisible()) {
    _animation.start();
  } else {
    // While hidden there is no blend to run; 1 makes the shown values equal the targets at once.
    _progress = 1;
  }
  update();
}

void GlowDot::setColor(const QColor& color) {
  if (color == _color) return;
  _color = color;
  _animate();
}

void GlowDot::setLit(bool lit) {
  if (lit == _lit) return;
  _lit = lit;
  _animate();
}

QSize GlowDot::sizeHint() const { return {_diameter + 2 * kMarginPx, _diameter + 2 * kMarginPx}; }

void GlowDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Centred, in case the widget is given more room than its size hint.
  const QRectF dot(QPointF((width() - _diameter) / 2.0, (height() - _diameter) / 2.0), QSizeF(_diameter, _diameter));
  const QColor color = shownColor();
  const qreal lit = shownLit();
  Fx::paintGlow(p, dot, _diameter / 2.0, color, kGlow * lit);
  QColor fill = color;
  // Maps lit 0 to an alpha of 0.18 and lit 1 to 1; halfway, 0.18 + 0.82 * 0.5 = 0.59.
  fill.setAlphaF(float(kUnlitOpacity + (1 - kUnlitOpacity) * lit));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(dot);
}

}  // namespace quorl
