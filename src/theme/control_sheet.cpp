#include "theme/control_sheet.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

namespace quorl {

namespace {
// On a carrier: its own sheet, set before ours and kept after it (so it still wins).
constexpr char kOwnSheet[] = "quorlOwnSheet";
// On a window: only its stock controls carry the sheet.
constexpr char kScoped[] = "quorlControlsOnly";

// The classes the sheet has rules for (with their subclasses, as the sheet's selectors match).
bool isStockControl(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPushButton*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QScrollBar*>(widget);
}

bool carriesSheet(const QWidget* widget) { return widget->property(kOwnSheet).isValid(); }

// Whether `widget` or a parent up to its window carries the sheet already.
bool underSheet(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (carriesSheet(w)) return true;
  }
  return false;
}
}  // namespace

ControlSheet::ControlSheet() : QObject(QCoreApplication::instance()) {
  QCoreApplication::instance()->installEventFilter(this);
}

ControlSheet& ControlSheet::shared() {
  static QPointer<ControlSheet> instance;
  if (!instance) instance = new ControlSheet;
  return *instance;
}

void ControlSheet::scopeToControls(QWidget* window) { window->setProperty(kScoped, true); }

bool ControlSheet::carries(const QWidget* widget) { return carriesSheet(widget); }

QString ControlSheet::_composed(const QWidget* carrier) const {
  const QString own = carrier->property(kOwnSheet).toString();
  return own.isEmpty() ? _sheet : _sheet + QLatin1Char('\n') + own;
}

void ControlSheet::setSheet(const QString& sheet) {
  if (sheet == _sheet) return;
  QList<QWidget*> carriers;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (carriesSheet(widget)) carriers << widget;
  }
  for (QWidget* widget : carriers) {
    // A carrier whose sheet was replaced since keeps the new one as its own.
    if (widget->styleSheet() != _composed(widget)) widget->setProperty(kOwnSheet, widget->styleSheet());
  }
  _sheet = sheet;
  for (QWidget* widget : carriers) widget->setStyleSheet(_composed(widget));
}

bool ControlSheet::eventFilter(QObject* watched, QEvent* event) {
  // Sent before the widget polishes itself with its style: a sheet set now is the one it is
  // polished with.
  if (_sheet.isEmpty() || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (event->type() == QEvent::Polish) {
    _place(widget);
  } else if (event->type() == QEvent::ParentChange && widget->window()->property(kScoped).toBool()) {
    // Controls polished while their part was built on its own (a size asked for before it was
    // placed) take the sheet once the part is placed in the window.
    for (QWidget* control : widget->findChildren<QWidget*>()) {
      if (control->testAttribute(Qt::WA_WState_Polished) && isStockControl(control)) _place(control);
    }
  }
  return false;
}

void ControlSheet::_place(QWidget* widget) {
  if (underSheet(widget)) return;
  QWidget* window = widget->window();
  if (!window->property(kScoped).toBool()) {
    // A window carries it for all it holds, as the application would; its widgets, polished
    // before it, take it when it comes.
    if (widget == window) _carry(widget);
    return;
  }
  if (!isStockControl(widget)) return;
  // A control's own sheet must keep winning over the theme's: the theme's goes one level up,
  // onto a parent with none of its own, as a parent's sheet yields to its children's.
  QWidget* parent = widget->parentWidget();
  if (!widget->styleSheet().isEmpty() && parent && parent != window && parent->styleSheet().isEmpty()) {
    _carry(parent);
    return;
  }
  _carry(widget);
}

void ControlSheet::_carry(QWidget* widget) {
  widget->setProperty(kOwnSheet, widget->styleSheet());
  widget->setStyleSheet(_composed(widget));
}

}  // namespace quorl
