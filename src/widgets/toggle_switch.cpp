/*
 * Draws a switch from _position, which follows the checked state from 0 to 1. QAbstractButton
 * reports a change through checkStateSet for setChecked and through nextCheckState for a click;
 * both overrides lead to _slide, which either animates _position or jumps to the end. paintEvent
 * derives the colours, thumb size and thumb place from that one number, so they stay in step.
 */
#include "widgets/toggle_switch.h"

#include <QPainter>

#include "theme/theme_fade.h"

namespace quorl {
namespace {
// The usual switch: a 52 × 32 track with a 24 px thumb (16 px while off).
constexpr qreal kTrackW = 52 * ToggleSwitch::kScale;
constexpr qreal kTrackH = 32 * ToggleSwitch::kScale;
constexpr qreal kThumbOn = 24 * ToggleSwitch::kScale;
constexpr qreal kThumbOff = 16 * ToggleSwitch::kScale;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // The switch is reached with Tab; clicking it does not move the keyboard focus to it.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _animation.setDuration(kSlideMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _position = v.toDouble();
    update();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

// The scaled track is 40.56 × 24.96, which rounds up to 41 × 25 and gives 43 × 27 with the extra
// pixels.
QSize ToggleSwitch::sizeHint() const { return {int(std::ceil(kTrackW)) + 2, int(std::ceil(kTrackH)) + 2}; }

void ToggleSwitch::checkStateSet() {
  QAbstractButton::checkStateSet();
  _slide();
}

// The base class does not call checkStateSet for a change made in here, so the slide has to be
// started separately. The base call comes first because _slide reads isChecked.
void ToggleSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  _slide();
}

void ToggleSwitch::_slide() {
  const qreal target = isChecked() ? 1 : 0;
  _animation.stop();
  // A hidden switch takes its new state without sliding, so it is already in place when shown.
  if (!isVisible() || target == _position) {
    _position = target;
    update();
    return;
  }
  _animation.setStartValue(_position);
  _animation.setEndValue(target);
  _animation.start();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  const ColorScheme& s = ThemeFade::shared().theme().scheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.38);
  const QRectF track(QPointF((width() - kTrackW) / 2, (height() - kTrackH) / 2), QSizeF(kTrackW, kTrackH));
  const qreal r = kTrackH / 2;
  const QColor trackOff = s.surfaceContainerHighest;
  p.setPen(QPen(lerpColor(s.outline, s.primary, _position), 1.5));
  p.setBrush(lerpColor(trackOff, s.primary, _position));
  // The inset is half the 1.5 px pen, which keeps the outline inside the track.
  p.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
  const qreal thumb = kThumbOff + (kThumbOn - kThumbOff) * _position;
  const qreal left = track.left() + r;
  const qreal right = track.right() - r;
  // The centre stays one track radius from either end, a travel of 40.56 - 24.96 = 15.6 px.
  // Halfway, the thumb is also 15.6 px wide, between 12.48 and 18.72.
  const QPointF centre(left + (right - left) * _position, track.center().y());
  p.setPen(Qt::NoPen);
  p.setBrush(lerpColor(s.outline, s.onPrimary, _position));
  p.drawEllipse(centre, thumb / 2, thumb / 2);
  // The ring appears when the window's focus was last moved by keyboard, not after a mouse click.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    p.setPen(QPen(s.primary, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), r + 1.5, r + 1.5);
  }
}

}  // namespace quorl
