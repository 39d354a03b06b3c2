/*
 * Draws an icon button whose glow follows its hovered, enabled and active states, and provides
 * helpers for noticing focus within a widget. Changes of those states lead to _follow(), which
 * animates the glow amount, and paintEvent() derives the box glow, the glyph's colour and the
 * glyph's glow from that one number. Clicks, from the pointer or the keyboard, run the stored
 * action.
 */
#include "widgets/glow_icon_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>

#include "theme/fx.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {
namespace {
constexpr int kMarginPx = 3;        // room for the glow around the button's face
constexpr qreal kCornerPx = 10;
constexpr qreal kBoxGlow = 0.35;
constexpr qreal kTextGlow = 0.4;
constexpr qreal kActiveTint = 0.16;
constexpr qreal kDisabledOpacity = 0.35;
}  // namespace

GlowIconButton::GlowIconButton(const QString& icon, const QString& tooltip, std::function<void()> action,
                               QWidget* parent)
    : QAbstractButton(parent), _icon(icon) {
  setTooltipText(tooltip);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _animation.setDuration(kChangeMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _glow = v.toDouble();
    update();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_action) _action();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
  setAction(std::move(action));
}

void GlowIconButton::setAction(std::function<void()> action) {
  _action = std::move(action);
  // A change of the enabled state comes back through changeEvent(), which updates the glow;
  // removing the action under the pointer thus ends a hover glow.
  setEnabled(bool(_action));
  setCursor(_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void GlowIconButton::setIconName(const QString& icon) {
  if (icon == _icon) return;
  _icon = icon;
  update();
}

void GlowIconButton::setTooltipText(const QString& tooltip) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
}

void GlowIconButton::setColor(const QColor& color) {
  _color = color;
  update();
}

void GlowIconButton::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  if (_toggle) setChecked(active);
  _follow();
}

void GlowIconButton::setToggle(bool toggle) {
  _toggle = toggle;
  // This must come before setChecked(), which Qt ignores on a button that is not checkable.
  setCheckable(toggle);
  if (toggle) setChecked(_active);
}

void GlowIconButton::setReachable(bool reachable) {
  setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents, !reachable);
}

namespace {
// Reports focus changes of the widgets it filters. The call is queued, so when focus moves between
// two watched widgets, both the FocusOut and the FocusIn are over before `changed` looks at the
// result; it then runs twice. As a child of the owner, the watch goes with it, and calls still
// queued are dropped.
class FocusWatch : public QObject {
 public:
  FocusWatch(QWidget* owner, std::function<void()> changed) : QObject(owner), _changed(std::move(changed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
      QMetaObject::invokeMethod(this, [this] { _changed(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> _changed;
};
}  // namespace

void watchFocusWithin(QWidget* owner, std::initializer_list<QWidget*> parts, std::function<void()> changed) {
  auto* watch = new FocusWatch(owner, std::move(changed));
  owner->installEventFilter(watch);
  for (QWidget* part : parts) part->installEventFilter(watch);
}

bool hasFocusWithin(const QWidget* owner) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == owner || owner->isAncestorOf(focus));
}

// The base class would flip the checked state on a click. A toggle skips that, so its checked
// state changes only when setActive() or setToggle() sets it.
void GlowIconButton::nextCheckState() {
  if (!_toggle) QAbstractButton::nextCheckState();
}

void GlowIconButton::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad carries KeypadModifier, so that one is masked out; with Shift or Ctrl
  // the key goes to the base class. Auto-repeat is excluded so that holding the key runs the
  // action once.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void GlowIconButton::setGlyphSize(int pixels) {
  _glyphPx = pixels;
  updateGeometry();
  update();
}

void GlowIconButton::setPaddingPx(int pixels) {
  _paddingPx = pixels;
  updateGeometry();
  update();
}

void GlowIconButton::setOpacity(qreal opacity) {
  if (opacity == _opacity) return;
  _opacity = opacity;
  update();
}

QSize GlowIconButton::sizeHint() const {
  // With the defaults, 18 + 2 * 8 + 2 * 3 gives a side of 40 px.
  const int side = _glyphPx + 2 * _paddingPx + 2 * kMarginPx;
  return {side, side};
}

// An active button glows even when disabled, while hovering counts only when enabled.
bool GlowIconButton::_glowing() const { return (isEnabled() && _hovered) || _active; }

void GlowIconButton::_follow() {
  const qreal target = _glowing() ? 1.0 : 0.0;
  // The glow may stay the same while the fill changes, as when a hovered button becomes active, so
  // a repaint is still needed.
  if (target == _glow && _animation.state() != QAbstractAnimation::Running) {
    update();
    return;
  }
  _animation.stop();
  // Starting from the present amount lets a change of direction midway go on without a jump.
  _animation.setStartValue(_glow);
  _animation.setEndValue(target);
  if (isVisible()) {
    _animation.start();
  } else {
    // A hidden button takes the target at once, so it does not appear in the middle of a change.
    _glow = target;
  }
  update();
}

void GlowIconButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  _hovered = true;
  _follow();
}

void GlowIconButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  _hovered = false;
  _follow();
}

void GlowIconButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // _hovered is kept while the button is disabled, so enabling it under the pointer brings the
  // glow back.
  if (event->type() == QEvent::EnabledChange) _follow();
}

QColor GlowIconButton::_accent() const {
  return _color.isValid() ? _color : ThemeFade::shared().theme().scheme().primary;
}

void GlowIconButton::paintEvent(QPaintEvent*) {
  const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
  const QColor accent = _accent();
  if (_opacity <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(_opacity);
  const QRectF face = QRectF(rect()).adjusted(kMarginPx, kMarginPx, -kMarginPx, -kMarginPx);
  Fx::paintGlow(p, face, kCornerPx, accent, kBoxGlow * _glow);
  QColor fill = Qt::transparent;
  // The fill switches at once, unlike the glow, and the active tint takes precedence over the
  // hover fill.
  if (_active) {
    fill = accent;
    fill.setAlphaF(float(kActiveTint));
  } else if (_hovered && isEnabled()) {
    fill = scheme.surfaceContainerHigh;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(face, kCornerPx, kCornerPx);
  // The focus ring appears only once the keyboard has been used to move focus in this window. Its
  // inset of 0.6 is half the pen's width, which keeps the stroke within the face.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    p.setPen(QPen(accent, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(face.adjusted(0.6, 0.6, -0.6, -0.6), kCornerPx, kCornerPx);
  }
  QColor glyph = lerpColor(scheme.onSurfaceVariant, accent, _glow);
  if (!isEnabled()) glyph.setAlphaF(float(kDisabledOpacity));
  // The glow is painted first so that the glyph lies on top of it.
  Fx::paintTextGlow(p, face, Qt::AlignCenter, _icon, Icons::font(_glyphPx), accent, kTextGlow * _glow);
  Icons::paint(p, face, _icon, glyph, _glyphPx);
}

}  // namespace quorl
