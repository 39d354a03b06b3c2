#pragma once
// What a screen reader gets of a few kinds of controls that Qt alone describes poorly:
//
// - the application: its open popup menus (and other popup windows) count among its children,
//   so a reader or an automation client that walks the tree from the application finds their
//   items (Qt itself leaves popups out, though they name the application as their parent);
// - a button that shows a value (a select of a bar, the send bar's format and line-ending
//   boxes): named by its purpose as before, with the value shown as its value and as its text;
// - a widget marked with markAlert(): an alert named by its text, announced when it appears
//   (floating notices, the send bar's error line);
// - a widget marked with markRole(): that role (the main window is a frame).
#include <QAccessible>
#include <QAccessibleWidget>

class QAbstractButton;

namespace quorl {

namespace AccessibleFaces {

// Installs the factory (once per process); safe to call often. Call it before the application's
// own interface is first asked for (at start-up) so that popups are found.
void install();

// `button`'s text() is the value it shows.
void markValueButton(QAbstractButton* button, QAccessible::Role role = QAccessible::Button);
// `widget` is an alert named by its accessible name; announces it now when it is visible.
void markAlert(QWidget* widget);
void announceAlert(QWidget* widget);
void markRole(QWidget* widget, QAccessible::Role role);

}  // namespace AccessibleFaces

// A read-only text interface over one piece of text (a value shown, an alert's words).
class ShownTextInterface : public QAccessibleTextInterface {
 public:
  virtual QString shownText() const = 0;

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override { return int(shownText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;
};

}  // namespace quorl
