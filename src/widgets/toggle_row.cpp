/*
 * Turns a label and a switch into one click target. _switch holds the state: a click on the row is
 * passed to it, and its clicked signal runs _action and then emits toggled. Whether an action is
 * set decides if the switch is enabled, and the cursor and label colour are derived from that in
 * setAction.
 */
#include "widgets/toggle_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "theme/theme_fade.h"
#include "widgets/toggle_switch.h"

namespace quorl {

ToggleRow::ToggleRow(const QString& label, bool value, std::function<void(bool)> action, const QString& hint,
                     QWidget* parent)
    : QWidget(parent), _label(new QLabel(label)), _switch(new ToggleSwitch) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(10);
  // The policy first: word wrap adds height-for-width to it, which setting the policy after
  // would take away again.
  _label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _label->setWordWrap(true);
  layout->addWidget(_label, 1);
  layout->addWidget(_switch, 0, Qt::AlignVCenter);
  _switch->setChecked(value);
  _switch->setAccessibleName(label);
  setAccessibleName(label);
  if (!hint.isEmpty()) {
    setToolTip(hint);
    _switch->setToolTip(hint);
    _switch->setAccessibleDescription(hint);
  }
  // clicked is used because setChecked does not emit it, so setting a value from code never runs
  // the action.
  connect(_switch, &QAbstractButton::clicked, this, [this](bool on) {
    if (_action) _action(on);
    Q_EMIT toggled(on);
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] { _paintLabel(); });
  setAction(std::move(action));
}

bool ToggleRow::value() const { return _switch->isChecked(); }

void ToggleRow::setValue(bool value) {
  // Silences the switch's own toggled signal for outside listeners. The thumb still moves, since
  // checkStateSet is a virtual call and not a signal.
  const QSignalBlocker quiet(_switch);
  _switch->setChecked(value);
}

void ToggleRow::setAction(std::function<void(bool)> action) {
  _action = std::move(action);
  _switch->setEnabled(bool(_action));
  setCursor(_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
  _paintLabel();
}

void ToggleRow::_paintLabel() {
  QColor text = ThemeFade::shared().theme().scheme().onSurface;
  // isEnabled is also false when the row itself is disabled, so the label dims in that case even
  // with an action set.
  if (!_switch->isEnabled()) text.setAlphaF(float(kDisabledLabelOpacity));
  QPalette palette = _label->palette();
  palette.setColor(QPalette::WindowText, text);
  _label->setPalette(palette);
}

void ToggleRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && _switch->isEnabled()) {
    // Accepting the press makes this row receive the matching release; an ignored press would pass
    // to the parent.
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void ToggleRow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row cancels the click, as on an ordinary button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _switch->isEnabled()) {
    _switch->click();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void ToggleRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) _paintLabel();
}

}  // namespace quorl
