/*
 * Paints a drop-down button and runs its menu. A click opens the menu, and choosing an item only
 * calls the action; the button keeps its old value until setValue is called. The text of the base
 * class holds the current label, which is both measured and drawn. fullWidth, sizeHint, labelRect
 * and paintEvent each add up the same paddings, so a change to one form's layout has to be made in
 * all that apply.
 */
#include "screens/bar_select.h"

#include <QActionGroup>
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>

#include <cmath>

#include "screens/bar_icons.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"
#include "widgets/accessible_faces.h"

namespace quorl {

namespace {
constexpr int kHeightPx = 30;
constexpr int kPadPx = 8;
constexpr int kIconPx = 16;
constexpr int kArrowPx = 18;
constexpr int kGapPx = 5;
constexpr qreal kCornerPx = 8;
// The compact form: no icon, a smaller label and arrow.
constexpr int kCompactPadPx = 6;
constexpr int kCompactArrowPx = 14;
constexpr int kCompactLabelPx = 11;
}  // namespace

BarSelect::BarSelect(const QString& icon, const QString& tooltip, QVector<Option> options, int value,
                     std::function<void(int)> action, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _options(std::move(options)), _value(value), _action(std::move(action)) {
  // Before anything a reader could be told of: the first question fixes the interface.
  AccessibleFaces::markValueButton(this, QAccessible::ButtonMenu);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  // Tab reaches the button, but a click does not take the keyboard focus from where the user was
  // typing.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setText(currentLabel());
  connect(this, &QAbstractButton::clicked, this, &BarSelect::openMenu);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

QString BarSelect::currentLabel() const {
  for (const Option& option : _options)
    if (option.value == _value) return option.label;
  // A value that none of the options has shows as an empty label.
  return QString();
}

// Does not call the action, so an owner may call this from within it. The label sets the width,
// hence the new geometry as well as the repaint.
void BarSelect::setValue(int value) {
  if (value == _value) return;
  _value = value;
  setText(currentLabel());
  updateGeometry();
  update();
}

QMenu* BarSelect::openMenu() {
  QMenu* menu = _menu.open(this, objectName() + QStringLiteral("Menu"));
  // The frame is drawn stronger while the menu is shown, so it must be repainted when the menu
  // hides.
  connect(menu, &QMenu::aboutToHide, this, qOverload<>(&QWidget::update));
  // The group belongs to the menu and goes with it. It is exclusive by default, so one item at
  // most is checked.
  auto* group = new QActionGroup(menu);
  for (const Option& option : _options) {
    QAction* item = menu->addAction(option.label);
    item->setCheckable(true);
    item->setChecked(option.value == _value);
    group->addAction(item);
    if (option.value == _value) menu->setActiveAction(item);
    // Copied for the lambda, which runs long after the loop's reference has ended.
    const int chosen = option.value;
    connect(item, &QAction::triggered, this, [this, chosen] {
      if (_action) _action(chosen);
    });
  }
  // popup() returns at once, so the caller gets the menu while it is open.
  menu->popup(mapToGlobal(QPoint(0, height())));
  return menu;
}

QMenu* BarSelect::menu() const { return _menu.shown(); }

void BarSelect::setCompact(bool compact) {
  if (compact == _compact) return;
  _compact = compact;
  updateGeometry();
  update();
}

// Uses font() rather than labelFont(), so the answer is the same while compact and a bar can tell
// whether the full form would fit. A 40 px label gives 8 + 16 + 5 + 40 + 18 + 4 = 91.
int BarSelect::fullWidth() const {
  return kPadPx + kIconPx + kGapPx + fontMetrics().horizontalAdvance(text()) + kArrowPx + kPadPx / 2;
}

QFont BarSelect::labelFont() const {
  if (!_compact) return font();
  QFont small = font();
  small.setPixelSize(kCompactLabelPx);
  return small;
}

QRectF BarSelect::labelRect() const {
  // The inverse of the compact sizeHint: a 40 px label asks for 6 + 40 + 14 + 2 = 62, and 62 less
  // the same paddings leaves 40 here.
  if (_compact) return QRectF(kCompactPadPx, 0, width() - kCompactPadPx - kCompactArrowPx - 2, height());
  return QRectF(kPadPx + kIconPx + kGapPx, 0, width() - (kPadPx + kIconPx + kGapPx) - kArrowPx - kPadPx / 2.0, height());
}

QSize BarSelect::sizeHint() const {
  if (_compact) {
    // Rounded up, so a label 40.2 px wide gets 41 and its end is not cut.
    const int label = int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text())));
    return {kCompactPadPx + label + kCompactArrowPx + 2, kHeightPx};
  }
  return {fullWidth(), kHeightPx};
}

void BarSelect::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  _hovered = true;
  update();
}

void BarSelect::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  _hovered = false;
  update();
}

void BarSelect::paintEvent(QPaintEvent*) {
  const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so that the 1 px pen falls on whole pixels and stays inside the widget.
  const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(_hovered || _menu.shown() ? scheme.outline : scheme.outlineVariant, 1));
  p.setBrush(_hovered ? scheme.surfaceContainerHigh : QColor(Qt::transparent));
  p.drawRoundedRect(face, kCornerPx, kCornerPx);
  const qreal mid = height() / 2.0;
  if (!_compact) Icons::paint(p, QRectF(kPadPx, mid - kIconPx / 2.0, kIconPx, kIconPx), _icon, scheme.primary, kIconPx);
  p.setPen(scheme.onSurface);
  p.setFont(labelFont());
  p.drawText(labelRect(), Qt::AlignVCenter | Qt::AlignLeft, text());
  const int arrow = _compact ? kCompactArrowPx : kArrowPx;
  // The arrow starts where labelRect ends: at a width of 91, 91 - 18 - 4 = 69, and the label runs
  // from 29 for 40 px.
  const qreal arrowLeft = _compact ? width() - arrow - 2.0 : width() - arrow - kPadPx / 2.0;
  Icons::paint(p, QRectF(arrowLeft, mid - arrow / 2.0, arrow, arrow), BarIcons::kDropDown, scheme.onSurfaceVariant, arrow);
}

}  // namespace quorl
