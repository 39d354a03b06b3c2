/*
 * Shows the view modes as a row of joined buttons and reports the user's choice through a
 * callback. Selection and hover are folded into one animated number, `_look`, from which
 * paintEvent() derives fill, tint, glow and text colour. Qt's checked state follows a click at
 * once, while `_selected` changes in setSelected() alone, which setMode() calls. So the owner has
 * to answer the action with setMode() for the tint to move.
 */
#include "screens/mode_segments.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <memory>
#include <utility>

#include "theme/fx.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr int kMarginPx = 3;  // room for the glow
constexpr qreal kCornerPx = 8;
constexpr qreal kHoverLook = 0.35;
constexpr qreal kSelectedTint = 0.2;
constexpr qreal kGlow = 0.3;
constexpr int kPadXPx = 12;
constexpr int kHeightPx = 32;

QString labelOf(ViewMode mode) {
  const auto text = enumLabel(mode);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
}  // namespace

ModeSegment::ModeSegment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Checked like radio buttons, so that a screen reader tells which view is on.
  setCheckable(true);
  // Works among siblings: the row layout makes ModeSegments the parent of the segments, so
  // checking one unchecks the rest, and a click on the checked one emits no toggled().
  setAutoExclusive(true);
  _animation.setDuration(kChangeMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _look = v.toDouble();
    update();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

// `_selected` is written before setChecked(), because toggled() fires inside that call and its
// handler skips the action when isSelected() is already true. In the other order a setMode() from
// code would be reported as a user's choice.
void ModeSegment::setSelected(bool selected) {
  const bool changed = selected != _selected;
  _selected = selected;
  if (selected) setChecked(true);  // unchecks the other segments
  if (!changed) return;
  _follow();
}

void ModeSegment::_follow() {
  const qreal target = _selected ? 1.0 : (_hovered ? kHoverLook : 0.0);
  _animation.stop();
  // A hidden segment takes its final look at once, so the mode set in the constructor does not
  // animate.
  if (!isVisible()) {
    _look = target;
    update();
    return;
  }
  _animation.setStartValue(_look);
  _animation.setEndValue(target);
  _animation.start();
}

void ModeSegment::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  _hovered = true;
  _follow();
}

void ModeSegment::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  _hovered = false;
  _follow();
}

QSize ModeSegment::sizeHint() const {
  QFont bold = font();
  // Measured in bold even when unselected, so the row keeps its width when the selection moves.
  bold.setBold(true);
  return {QFontMetrics(bold).horizontalAdvance(text()) + 2 * kPadXPx + 2 * kMarginPx, kHeightPx};
}

void ModeSegment::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& scheme = theme.scheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF face = QRectF(rect()).adjusted(kMarginPx, kMarginPx, -kMarginPx, -kMarginPx);
  // The part of `_look` above the hover level, stretched to 0…1: 0.35 gives 0, 0.675 gives 0.5, 1
  // gives 1.
  const qreal selected = std::max<qreal>(0, (_look - kHoverLook) / (1 - kHoverLook));
  if (selected > 0) Fx::paintGlow(p, face, kCornerPx, theme.palette().accent, kGlow * selected);
  QColor fill = lerpColor(QColor(Qt::transparent), scheme.surfaceContainerHighest, std::min<qreal>(1, _look / kHoverLook));
  QColor tint = scheme.primary;
  tint.setAlphaF(float(kSelectedTint));
  fill = lerpColor(fill, tint, selected);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(face, kCornerPx, kCornerPx);
  QFont f = font();
  f.setBold(_selected);
  p.setFont(f);
  p.setPen(lerpColor(scheme.onSurfaceVariant, scheme.primary, selected));
  p.drawText(face, Qt::AlignCenter, text());
}

ModeSegments::ModeSegments(ViewMode mode, std::function<void(ViewMode)> action, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (ViewMode value : enumValues<ViewMode>()) {
    auto* segment = new ModeSegment(labelOf(value));
    segment->setObjectName(QStringLiteral("viewMode-") + QString::fromLatin1(enumName(value).data(), qsizetype(enumName(value).size())));
    // Choosing another view checks its segment, by a click or by a screen reader's toggle; a
    // click on the view already shown chooses it again.
    connect(segment, &QAbstractButton::toggled, this, [segment, action, value](bool on) {
      if (on && !segment->isSelected()) action(value);
    });
    // Remembers whether the segment was selected when the press began. By the time clicked()
    // arrives, toggled() may have run the action and setMode(), so asking isSelected() there could
    // run the action twice.
    auto pressedSelected = std::make_shared<bool>(false);
    connect(segment, &QAbstractButton::pressed, this, [segment, pressedSelected] { *pressedSelected = segment->isSelected(); });
    connect(segment, &QAbstractButton::clicked, this, [action, value, pressedSelected] {
      if (std::exchange(*pressedSelected, false)) action(value);
    });
    // The enum value is the index, so the modes must be numbered 0 to 2.
    _segments[static_cast<int>(value)] = segment;
    row->addWidget(segment);
  }
  setMode(mode);
}

void ModeSegments::setMode(ViewMode mode) {
  for (ViewMode value : enumValues<ViewMode>()) _segments[static_cast<int>(value)]->setSelected(value == mode);
}

}  // namespace quorl
