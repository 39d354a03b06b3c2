#pragma once
// What a screen reader reads of a widget, for the window's tests.
#include <QAccessible>
#include <QString>
#include <QWidget>

namespace quorl::test {

inline QString accessibleText(QWidget* widget, QAccessible::Text text) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(text) : QString();
}

inline QString accessibleName(QWidget* widget) { return accessibleText(widget, QAccessible::Name); }

}  // namespace quorl::test
