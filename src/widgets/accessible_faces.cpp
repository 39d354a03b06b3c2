/*
 * Decides which accessibility interface Qt builds for the application and for marked widgets. The
 * mark functions register factory() once and store a role or flag as a dynamic property on the
 * widget; when an assistive client first asks about the object, factory() reads those properties
 * and picks the class. Qt then caches the interface, so a mark has to be set before that first
 * query. Value buttons and alerts also expose their words through ShownTextInterface, which
 * computes its ranges from shownText() on each call.
 */
#include "widgets/accessible_faces.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace quorl {

namespace {

constexpr char kValueRole[] = "quorlValueRole";
constexpr char kAlert[] = "quorlAlert";
constexpr char kRole[] = "quorlRole";

// The application with its open popup windows among its children.
class ApplicationWithPopups : public QAccessibleApplication {
 public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(_popups().size()); }

  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleApplication::childCount();
    // Qt's own children keep the low indices and popups follow. With 2 own children, index 3 is
    // popups[1], and indexOfChild() gives 3 back for it.
    if (index < own) return QAccessibleApplication::child(index);
    const QList<QWidget*> popups = _popups();
    // The popup list is built anew on each call, so a popup may have closed since the client read
    // childCount().
    if (index - own >= popups.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(popups[index - own]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const int own = QAccessibleApplication::indexOfChild(child);
    if (own >= 0 || !child) return own;
    const int popup = int(_popups().indexOf(qobject_cast<QWidget*>(child->object())));
    return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
  }

 private:
  static QList<QWidget*> _popups() {
    QList<QWidget*> popups;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Compares the whole window type, since Qt::ToolTip contains the Popup bits and a flag test
      // would let tooltips in.
      if (widget->windowType() == Qt::Popup && widget->isVisible()) popups.append(widget);
    }
    return popups;
  }
};

class ValueButtonAccessible : public QAccessibleWidget, public ShownTextInterface {
 public:
  ValueButtonAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }

  QString shownText() const override { return _button()->text(); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return shownText();
    return QAccessibleWidget::text(t);
  }
  using ShownTextInterface::text;

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (role() == QAccessible::ButtonMenu) state.hasPopup = true;
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The result travels as void*, so the cast must first move the pointer to the text base; a
    // bare `this` would point at the wrong subobject.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction() && _button()->isEnabled()) _button()->click();
  }

 private:
  // The cast holds because the constructor accepts nothing but a QAbstractButton.
  QAbstractButton* _button() const { return static_cast<QAbstractButton*>(widget()); }
};

class AlertAccessible : public QAccessibleWidget, public ShownTextInterface {
 public:
  explicit AlertAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}

  QString shownText() const override { return widget()->accessibleName(); }
  using ShownTextInterface::text;
  QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (object == qApp && className == QLatin1String("QApplication")) return new ApplicationWithPopups;
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  // Asked once per class of the object's hierarchy, most derived first: answer the first time.
  if (className != QLatin1String(widget->metaObject()->className())) return nullptr;
  // The marks are tried in a fixed order: value button, alert, plain role. A value mark on a
  // widget that is no button falls through to the other two.
  if (const QVariant role = widget->property(kValueRole); role.isValid()) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      return new ValueButtonAccessible(button, QAccessible::Role(role.toInt()));
  }
  if (widget->property(kAlert).toBool()) return new AlertAccessible(widget);
  if (const QVariant role = widget->property(kRole); role.isValid())
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
  // Null lets Qt go on to its other factories and its built-in interfaces.
  return nullptr;
}

}  // namespace

namespace AccessibleFaces {

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  Q_UNUSED(installed);
}

void markValueButton(QAbstractButton* button, QAccessible::Role role) {
  install();
  button->setProperty(kValueRole, int(role));
}

void markAlert(QWidget* widget) {
  install();
  widget->setProperty(kAlert, true);
}

void announceAlert(QWidget* widget) {
  // Building an event is pointless with no assistive client active, and a hidden widget has
  // nothing to announce.
  if (!QAccessible::isActive() || !widget->isVisible()) return;
  QAccessibleEvent event(widget, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

void markRole(QWidget* widget, QAccessible::Role role) {
  install();
  widget->setProperty(kRole, int(role));
}

}  // namespace AccessibleFaces

void ShownTextInterface::selection(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = 0;
}

QString ShownTextInterface::text(int startOffset, int endOffset) const {
  const QString all = shownText();
  // The end is settled first because it is the upper bound for the start. For "COM3", (1, -1)
  // gives "OM3", while (6, 9) becomes (4, 4) and gives an empty string.
  if (endOffset < 0 || endOffset > all.size()) endOffset = int(all.size());
  startOffset = std::clamp(startOffset, 0, endOffset);
  return all.mid(startOffset, endOffset - startOffset);
}

QString ShownTextInterface::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = offset;
  *endOffset = offset;
  return {};
}

}  // namespace quorl
