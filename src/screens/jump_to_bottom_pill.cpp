/*
 * Draws a clickable overlay and moves it by one number, a progress from 0 to 1 that sets its
 * opacity, its vertical offset and whether it is visible. Showing and hiding animate that number
 * or set it at once, and both ways end in _apply. A new area or count calls _apply again with the
 * progress unchanged, so position and size are worked out in one place.
 */
#include "screens/jump_to_bottom_pill.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {

constexpr int kHeightPx = 32;
constexpr int kGlowRoomPx = 10;  // room around the pill for its glow
constexpr int kIconPx = 18;
constexpr qreal kSinkFactor = 1.6;  // hidden: moved down by this many heights
constexpr int kCountGapPx = 8;
const QString kText = QStringLiteral("К последним");

// Measuring and painting both use this font; with different ones the label would not fit the width
// sizeHint gives it.
QFont labelFont(const QFont& base) {
  QFont font = base;
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

JumpToBottomPill::JumpToBottomPill(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("jumpToBottom"));
  setText(kText);
  setAccessibleName(kText);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  resize(sizeHint());
  _animation.setDuration(kAnimationMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _apply(v.toDouble()); });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  hide();
}

QSize JumpToBottomPill::sizeHint() const {
  const QFontMetrics metrics(labelFont(font()));
  const QString count = _countText();
  const int countWidth = count.isEmpty() ? 0 : kCountGapPx + metrics.horizontalAdvance(count);
  // Left to right: glow room, 14 px padding, icon, 6 px gap, label, count with its gap, 16 px
  // padding, glow room. paintEvent repeats the 14 and the 6, so they change together.
  return {kGlowRoomPx * 2 + 14 + kIconPx + 6 + metrics.horizontalAdvance(kText) + countWidth + 16,
          kGlowRoomPx * 2 + kHeightPx};
}

QString JumpToBottomPill::_countText() const {
  return _waiting > 0 ? QStringLiteral("+") + QString::number(qulonglong(_waiting)) : QString();
}

void JumpToBottomPill::setWaiting(std::size_t rows) {
  if (rows == _waiting) return;
  _waiting = rows;
  setAccessibleName(rows > 0 ? kText + QStringLiteral(", новых строк: ") + QString::number(qulonglong(rows)) : kText);
  _apply(_progress);  // its width follows the count
}

void JumpToBottomPill::setShown(bool shown, bool animate) {
  // A repeated request must not restart a running animation. A call without animation still goes
  // on while one runs, to stop it and jump to the end.
  if (shown == _shown && (animate || _animation.state() != QAbstractAnimation::Running)) return;
  _shown = shown;
  _animation.stop();
  if (!animate) {
    _apply(shown ? 1 : 0);
    return;
  }
  // Starting from the present progress keeps a reversal smooth: hiding at 0.4 runs from 0.4 down
  // to 0.
  _animation.setStartValue(_progress);
  _animation.setEndValue(shown ? 1.0 : 0.0);
  _animation.start();
}

void JumpToBottomPill::place(const QRect& area) {
  _area = area;
  _apply(_progress);
}

void JumpToBottomPill::_apply(qreal progress) {
  _progress = progress;
  const QSize size = sizeHint();
  // At progress 0 this is 1.6 * 32 = 51.2, rounded to 51 px below the resting place; at 1 it is 0.
  const int sink = int(std::lround(kSinkFactor * kHeightPx * (1 - progress)));
  // QRect::right() and bottom() lie one pixel inside the true edge, hence the + 1. The glow room
  // is taken out of the margin: the widget ends 18 - 10 = 8 px from the edge, the visible pill 18
  // px. The right edge is fixed, so a longer count widens the pill to the left.
  setGeometry(_area.right() + 1 - kMarginPx + kGlowRoomPx - size.width(),
              _area.bottom() + 1 - kMarginPx + kGlowRoomPx - size.height() + sink, size.width(), size.height());
  // Fully hidden it leaves the screen (and the accessibility tree).
  setVisible(progress > 0.001);
  update();
}

void JumpToBottomPill::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& scheme = theme.scheme();
  const QColor accent = theme.palette().accent;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(_progress);
  const QRectF pill = QRectF(rect()).adjusted(kGlowRoomPx, kGlowRoomPx, -kGlowRoomPx, -kGlowRoomPx);
  const qreal radius = pill.height() / 2;
  Fx::paintGlow(painter, pill, radius, accent, underMouse() ? 0.55 : 0.35);
  QColor border = accent;
  border.setAlphaF(0.75f);
  painter.setPen(QPen(border, 1.2));
  painter.setBrush(scheme.surfaceContainerHigh);
  painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  const QRectF icon(pill.left() + 14, pill.top() + (pill.height() - kIconPx) / 2, kIconPx, kIconPx);
  Icons::paint(painter, icon, QStringLiteral("arrow_downward"), scheme.primary, kIconPx);
  painter.setFont(labelFont(font()));
  painter.setPen(scheme.onSurface);
  const QRectF label(icon.right() + 6, pill.top(), pill.right() - icon.right() - 6, pill.height());
  painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, kText);
  const QString count = _countText();
  if (!count.isEmpty()) {
    painter.setPen(accent);
    const qreal x = label.left() + QFontMetricsF(painter.font()).horizontalAdvance(kText) + kCountGapPx;
    painter.drawText(QRectF(x, pill.top(), pill.right() - x, pill.height()), Qt::AlignLeft | Qt::AlignVCenter, count);
  }
}

}  // namespace quorl
