#include "widgets/choice.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "theme/icons.h"

namespace quorl {

Choice::Choice(const QVector<Item>& items, const QVariant& value, std::function<void(const QVariant&)> action,
               QWidget* parent)
    : QComboBox(parent) {
  // The width hint comes from four characters plus icon room, not from the longest label, so long
  // labels do not widen it.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  view()->setTextElideMode(Qt::ElideRight);
  setItems(items, value);
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    const QVariant chosenValue = itemData(index);
    if (_action) _action(chosenValue);
    Q_EMIT chosen(chosenValue);
  });
  setAction(std::move(action));
}

void Choice::setItems(const QVector<Item>& items, const QVariant& value) {
  const QSignalBlocker quiet(this);
  clear();
  for (const Item& item : items) addItem(item.label, item.value);
  setValue(value);
}

void Choice::setValue(const QVariant& value) {
  const QSignalBlocker quiet(this);
  const int index = findData(value);
  // A value not in the list falls back to index 0, or to -1 when the list is empty, where value()
  // is invalid.
  setCurrentIndex(index >= 0 ? index : (count() > 0 ? 0 : -1));
}

void Choice::setAction(std::function<void(const QVariant&)> action) {
  _action = std::move(action);
  setEnabled(bool(_action));
}

// The drop-down mark is the icon font's arrow, as on the text fields with typical values.
// A label too long for the field ends in an ellipsis (the stock drawing just clips it).
void Choice::paintEvent(QPaintEvent* event) {
  if (isEditable()) {  // the line edit draws the text; the frame and the mark as usual
    QComboBox::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, field.width() - 4);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  painter.end();
  QPainter p(this);
  QColor mark = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
  Icons::paint(p, QRectF(width() - kArrowWidthPx - 2, 0, kArrowWidthPx, height()), Icons::kArrowDropDown, mark, 18);
}

}  // namespace quorl
