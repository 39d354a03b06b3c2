#include "theme/control_sheet.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QHash>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>

namespace quorl {

namespace {
// On a carrier: its own sheet, set before ours and kept after it (so it still wins).
constexpr char kOwnSheet[] = "quorlOwnSheet";
// On a window: only its stock controls carry the sheet.
constexpr char kScoped[] = "quorlControlsOnly";

// On a carrier: the kinds of control its share of the sheet has rules for (see `Kind`).
constexpr char kKinds[] = "quorlSheetKinds";
// On a carrier: it carries the sheet for the controls under it that have sheets of their own.
constexpr char kForChildren[] = "quorlSheetForChildren";

// The stock controls the sheet has rules for (with their subclasses, as the sheet's selectors
// match), and the parts they may hold. A control carries only the rules of its own kind and of
// what it holds: the style-sheet style parses a sheet once per widget that carries one, so a
// window of controls would parse the whole sheet dozens of times.
enum Kind : unsigned {
  kField = 1u << 0,      // QLineEdit
  kTextArea = 1u << 1,   // QPlainTextEdit, QTextEdit
  kButton = 1u << 2,     // QPushButton
  kDropDown = 1u << 3,   // QComboBox
  kScrollBar = 1u << 4,  // QScrollBar
  kItemView = 1u << 5,   // the list of a drop-down
  kAll = ~0u,
};

unsigned kindOf(const QWidget* widget) {
  if (qobject_cast<const QLineEdit*>(widget)) return kField;
  if (qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)) return kTextArea;
  if (qobject_cast<const QPushButton*>(widget)) return kButton;
  if (qobject_cast<const QComboBox*>(widget)) return kDropDown;
  if (qobject_cast<const QScrollBar*>(widget)) return kScrollBar;
  return 0;
}

bool isStockControl(const QWidget* widget) { return kindOf(widget) != 0; }

// The kinds of rules a control of `kind` needs for itself and for what it holds.
unsigned kindsFor(unsigned kind) {
  switch (kind) {
    case kField: return kField;  // a one-line field holds no scroll bar
    case kTextArea: return kTextArea | kScrollBar;
    case kButton: return kButton;
    case kDropDown: return kDropDown | kField | kScrollBar | kItemView;
    case kScrollBar: return kScrollBar;
    default: return kAll;
  }
}

// The kinds a selector names; a selector of none of them (a menu's, a tool tip's) only a whole
// window takes.
unsigned kindsNamed(const QString& selector) {
  static const QRegularExpression word(QStringLiteral("\\bQ[A-Za-z]+"));
  unsigned kinds = 0;
  for (auto it = word.globalMatch(selector); it.hasNext();) {
    const QStringView name = it.next().capturedView();
    if (name == u"QLineEdit") kinds |= kField;
    else if (name == u"QPlainTextEdit" || name == u"QTextEdit") kinds |= kTextArea;
    else if (name == u"QPushButton") kinds |= kButton;
    else if (name == u"QComboBox") kinds |= kDropDown;
    else if (name == u"QScrollBar") kinds |= kScrollBar;
    else if (name == u"QAbstractItemView") kinds |= kItemView;
  }
  return kinds;
}

// The rules of `sheet` whose selectors are all of `kinds`; the sheet's rules are flat
// ("selectors { declarations }"), selectors of other kinds are left out of a group.
QString rulesOf(const QString& sheet, unsigned kinds) {
  if (kinds == kAll) return sheet;
  QString out;
  qsizetype at = 0;
  while (true) {
    const qsizetype open = sheet.indexOf(QLatin1Char('{'), at);
    const qsizetype close = open < 0 ? -1 : sheet.indexOf(QLatin1Char('}'), open);
    if (close < 0) break;
    QStringList kept;
    for (const QString& selector : sheet.mid(at, open - at).split(QLatin1Char(','))) {
      const unsigned named = kindsNamed(selector);
      if (named && (named & ~kinds) == 0) kept << selector.trimmed();
    }
    if (!kept.isEmpty()) out += kept.join(QStringLiteral(", ")) + sheet.mid(open, close + 1 - open) + QLatin1Char('\n');
    at = close + 1;
  }
  return out;
}

bool carriesSheet(const QWidget* widget) { return widget->property(kOwnSheet).isValid(); }

// A scroll bar its scroll area never shows (its policy is "always off") needs no sheet; it
// takes one if it is shown after all.
bool neverShown(const QWidget* widget) {
  auto* bar = qobject_cast<const QScrollBar*>(widget);
  if (!bar || !bar->parentWidget()) return false;
  auto* area = qobject_cast<const QAbstractScrollArea*>(bar->parentWidget()->parentWidget());
  if (!area) return false;
  if (bar == area->horizontalScrollBar()) return area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
  if (bar == area->verticalScrollBar()) return area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
  return false;
}

// Whether `widget` or a parent up to its window carries the rules it needs already.
bool underSheet(const QWidget* widget) {
  const unsigned needs = kindsFor(kindOf(widget));
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (carriesSheet(w) && (w->property(kKinds).toUInt() & needs) == needs) return true;
  }
  return false;
}

// The list of a drop-down is a window of its own, but the sheet reaches it through the
// drop-down, whose share holds the rules for it.
bool listOfDropDown(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  return widget->isWindow() && parent && kindOf(parent) == kDropDown && widget->inherits("QComboBoxPrivateContainer") &&
         underSheet(parent);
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
  const unsigned kinds = carrier->property(kKinds).toUInt();
  // One share per set of kinds, cut again only when the sheet changes.
  static QHash<unsigned, QString> shares;
  static QString sharesOf;
  if (sharesOf != _sheet) {
    shares.clear();
    sharesOf = _sheet;
  }
  auto share = shares.constFind(kinds);
  if (share == shares.cend()) share = shares.insert(kinds, rulesOf(_sheet, kinds));
  return own.isEmpty() ? *share : *share + QLatin1Char('\n') + own;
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
  } else if (event->type() == QEvent::Show && kindOf(widget) == kScrollBar) {
    _place(widget, true);
  } else if (event->type() == QEvent::ParentChange && widget->window()->property(kScoped).toBool()) {
    // Controls polished while their part was built on its own (a size asked for before it was
    // placed) take the sheet once the part is placed in the window.
    for (QWidget* control : widget->findChildren<QWidget*>()) {
      if (control->testAttribute(Qt::WA_WState_Polished) && isStockControl(control)) _place(control);
    }
  }
  return false;
}

void ControlSheet::_place(QWidget* widget, bool shown) {
  QWidget* window = widget->window();
  if (!window->property(kScoped).toBool()) {
    // A window carries it for all it holds, as the application would; its widgets, polished
    // before it, take it when it comes.
    if (widget == window && !listOfDropDown(widget) && !underSheet(widget)) _carry(widget, kAll);
    return;
  }
  if (!isStockControl(widget) || (!shown && neverShown(widget)) || underSheet(widget)) return;
  // A control's own sheet must keep winning over the theme's: the theme's goes one level up,
  // onto a parent with none of its own, as a parent's sheet yields to its children's.
  QWidget* parent = widget->parentWidget();
  // It carries the rules of the kinds its controls with sheets of their own need, taking more
  // kinds when another such control comes; the others there carry their own share.
  if (!widget->styleSheet().isEmpty() && parent && parent != window &&
      (parent->styleSheet().isEmpty() || parent->property(kForChildren).toBool())) {
    const unsigned kinds = kindsFor(kindOf(widget)) | parent->property(kKinds).toUInt();
    if (carriesSheet(parent)) {
      parent->setProperty(kKinds, kinds);
      parent->setStyleSheet(_composed(parent));
    } else {
      parent->setProperty(kForChildren, true);
      _carry(parent, kinds);
    }
    return;
  }
  _carry(widget, kindsFor(kindOf(widget)));
}

void ControlSheet::_carry(QWidget* widget, unsigned kinds) {
  widget->setProperty(kKinds, kinds);
  widget->setProperty(kOwnSheet, widget->styleSheet());
  widget->setStyleSheet(_composed(widget));
}

}  // namespace quorl
