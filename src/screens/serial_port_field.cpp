#include "screens/serial_port_field.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QLineEdit>

#include <algorithm>

namespace quorl {

SerialPortField::SerialPortField(std::function<void(const QString&)> commit, QWidget* parent)
    : Choice({}, QVariant(), {}, parent), _commit(std::move(commit)) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Names are paths: no completion from the list's long labels.
  setCompleter(nullptr);
  lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyUSB0 или путь к устройству"));
  // Choosing an item stores its name; the field then shows the name, not the long label.
  setAction([this](const QVariant& value) {
    const QString name = value.toString();
    lineEdit()->setText(name);
    _shown = name;
    if (_commit) _commit(name);
  });
  connect(lineEdit(), &QLineEdit::returnPressed, this, &SerialPortField::_commitTyped);
}

QString SerialPortField::name() const { return lineEdit()->text().trimmed(); }

void SerialPortField::show(const QVector<Item>& items, const QString& name) {
  const bool typing = lineEdit()->hasFocus() && lineEdit()->isModified();
  const QString typed = lineEdit()->text();
  bool same = items.size() == count();
  for (qsizetype i = 0; same && i < items.size(); ++i) {
    same = items[i].value == itemData(int(i)) && items[i].label == itemText(int(i));
  }
  if (!same) setItems(items, name);
  else setValue(name);
  const int index = findData(name);
  // The list is as wide as its longest item needs (within reach of a screen), not the field.
  int widest = 0;
  for (int i = 0; i < count(); ++i) {
    setItemData(i, itemText(i), Qt::ToolTipRole);
    widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
  }
  view()->setMinimumWidth(std::min(widest + 32, kWidestListPx));
  setToolTip(index >= 0 ? itemText(index) : name);
  if (typing) {
    lineEdit()->setText(typed);
    return;
  }
  lineEdit()->setText(name);
  lineEdit()->setModified(false);
  _shown = name;
}

void SerialPortField::_commitTyped() {
  const QString typed = name();
  lineEdit()->setModified(false);
  if (typed == _shown) {
    lineEdit()->setText(_shown);
    return;
  }
  _shown = typed;
  if (_commit) _commit(typed);
}

// The combo box holds the focus for its line edit (which passes its focus on to it).
void SerialPortField::focusOutEvent(QFocusEvent* event) {
  Choice::focusOutEvent(event);
  // The field's own list borrows the focus without ending the edit, and so does another window
  // becoming active.
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && lineEdit()->isModified()) {
    _commitTyped();
  }
}

}  // namespace quorl
