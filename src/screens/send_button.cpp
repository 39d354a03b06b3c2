/*
 * Draws the button from two blend values, _on for enabled and _hover for the pointer, instead of
 * from the widget's state directly. Enter, leave and enabled changes go through _follow, which
 * restarts one shared animation; its steps move both values towards their targets and ask for a
 * repaint. A theme change just repaints.
 */
#include "screens/send_button.h"

#include <QEnterEvent>
#include <QPainter>

#include "screens/bar_icons.h"
#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr qreal kCornerPx = 12;
constexpr qreal kHoverGlow = 0.5;
constexpr qreal kDimmedIcon = 0.35;
constexpr int kIconPx = 20;
constexpr int kMarginPx = 2;
}  // namespace

SendButton::SendButton(QWidget* parent) : QAbstractButton(parent) {
  // No tooltip; screen readers still need a name.
  setAccessibleName(QStringLiteral("Отправить"));
  // Tab reaches the button, but a click does not take the focus from the input line.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _animation.setDuration(kChangeMs);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const qreal t = v.toDouble();
    // Each step covers the fraction t of the distance still left, so a restart goes on from the
    // current look. Enabling with steps at t = 0.25, 0.5 and 1 takes _on from 0 to 0.25, 0.625 and
    // exactly 1.
    _on += ((isEnabled() ? 1.0 : 0.0) - _on) * t;
    _hover += ((_hovered && isEnabled() ? 1.0 : 0.0) - _hover) * t;
    update();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  _on = isEnabled() ? 1 : 0;
}

void SendButton::_follow() {
  setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  _animation.stop();
  // Nobody would see the blend, so the values jump to their targets.
  if (!isVisible()) {
    _on = isEnabled() ? 1 : 0;
    _hover = _hovered && isEnabled() ? 1 : 0;
    update();
    return;
  }
  _animation.start();
}

void SendButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  _hovered = true;
  _follow();
}

void SendButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  _hovered = false;
  _follow();
}

void SendButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) _follow();
}

void SendButton::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& scheme = theme.scheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF face = QRectF(rect()).adjusted(kMarginPx, kMarginPx, -kMarginPx, -kMarginPx);
  if (_hover > 0) Fx::paintGlow(p, face, kCornerPx, theme.palette().accent, kHoverGlow * _hover);
  const QColor filled = scheme.primary;
  const QColor bright = lerpColor(scheme.primary, QColor(Qt::white), 0.18);
  // At _on = 0 the hover colour has no effect and the plain surface tone remains.
  const QColor fill = lerpColor(scheme.surfaceContainerHigh, lerpColor(filled, bright, _hover), _on);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(face, kCornerPx, kCornerPx);
  QColor dimmed = scheme.onSurface;
  dimmed.setAlphaF(float(kDimmedIcon));
  Icons::paint(p, face, BarIcons::kSend, lerpColor(dimmed, scheme.onPrimary, _on), kIconPx);
}

}  // namespace quorl
