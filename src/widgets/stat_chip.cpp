/*
 * Paints a pill whose look is governed by _shown, a fraction from 0 (unlit) to 1 (lit). setLit
 * changes the logical state at once and lets the animation move _shown after it; each tick stores
 * the new fraction and asks for a repaint. sizeHint and paintEvent measure the same fonts, gaps
 * and margins separately, so a change to one must be made in the other or the text no longer fits.
 */
#include "widgets/stat_chip.h"

#include <QFontMetrics>
#include <QPainter>

#include "theme/app_theme.h"
#include "theme/fx.h"
#include "theme/theme_fade.h"

namespace quorl {
namespace {
constexpr int kMarginPx = 3;  // room for the glow
constexpr int kPadXPx = 8;
constexpr int kGapPx = 6;
constexpr int kHeightPx = 22;
constexpr qreal kTint = 0.14;
constexpr qreal kBorder = 0.5;
constexpr qreal kGlow = 0.3;
constexpr qreal kDimLabel = 0.55;

QFont labelFont() {
  QFont font = AppTheme::monospaceFont(11);
  font.setBold(true);
  return font;
}

QFont valueFont() { return AppTheme::monospaceFont(11); }

}  // namespace

StatChip::StatChip(const QString& label, const QString& value, const QColor& color, bool lit, QWidget* parent)
    : QWidget(parent), _label(label), _value(value), _color(color), _lit(lit), _shown(lit ? 1 : 0) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _animation.setDuration(kChangeMs);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _shown = v.toDouble();
    update();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  _name();
}

void StatChip::_name() { setAccessibleName(_value.isEmpty() ? _label : _label + QLatin1Char(' ') + _value); }

void StatChip::setValue(const QString& value) {
  if (value == _value) return;
  _value = value;
  _name();
  // The size policy is fixed, so the layout has to ask for sizeHint again when the text width
  // changes.
  updateGeometry();
  update();
}

void StatChip::setLit(bool lit) {
  if (lit == _lit) return;
  _lit = lit;
  _animation.stop();
  // A hidden chip jumps to its end state, so it does not appear halfway through a fade.
  if (!isVisible()) {
    _shown = lit ? 1 : 0;
    update();
    return;
  }
  // Starting from the drawn fraction keeps a reversal smooth: a chip turned off at 0.4 fades from
  // 0.4 to 0.
  _animation.setStartValue(_shown);
  _animation.setEndValue(lit ? 1.0 : 0.0);
  _animation.start();
}

void StatChip::setColor(const QColor& color) {
  _color = color;
  update();
}

// An invalid colour means the theme's primary, looked up at each call so that it follows theme
// changes.
QColor StatChip::_accent() const {
  return _color.isValid() ? _color : ThemeFade::shared().theme().scheme().primary;
}

QSize StatChip::sizeHint() const {
  int w = QFontMetrics(labelFont()).horizontalAdvance(_label);
  if (!_value.isEmpty()) w += kGapPx + QFontMetrics(valueFont()).horizontalAdvance(_value);
  // With a 30 px label and a 20 px value the width is 30 + 6 + 20 + 16 + 6 = 78, and the height is
  // 22 + 6 = 28.
  return {w + 2 * kPadXPx + 2 * kMarginPx, kHeightPx + 2 * kMarginPx};
}

void StatChip::paintEvent(QPaintEvent*) {
  const ColorScheme& s = ThemeFade::shared().theme().scheme();
  const QColor accent = _accent();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The extra half pixel puts the centre of the 1 px border on pixel centres, which keeps it
  // sharp. At a height of 28 the face is 21 high and r is 10.5.
  const QRectF face = QRectF(rect()).adjusted(kMarginPx + 0.5, kMarginPx + 0.5, -kMarginPx - 0.5, -kMarginPx - 0.5);
  const qreal r = face.height() / 2;
  Fx::paintGlow(p, face, r, accent, kGlow * _shown);
  QColor tint = accent;
  tint.setAlphaF(float(kTint * _shown));
  QColor litBorder = accent;
  litBorder.setAlphaF(float(kBorder));
  p.setPen(QPen(lerpColor(s.outlineVariant, litBorder, _shown), 1));
  p.setBrush(tint);
  p.drawRoundedRect(face, r, r);

  QColor dim = s.onSurfaceVariant;
  dim.setAlphaF(float(kDimLabel));
  const QFont lf = labelFont();
  const int labelWidth = QFontMetrics(lf).horizontalAdvance(_label);
  QRectF text = face.adjusted(kPadXPx, 0, -kPadXPx, 0);
  p.setFont(lf);
  p.setPen(lerpColor(dim, accent, _shown));
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, _label);
  if (!_value.isEmpty()) {
    p.setFont(valueFont());
    p.setPen(s.onSurface);
    p.drawText(text.adjusted(labelWidth + kGapPx, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, _value);
  }
}

}  // namespace quorl
