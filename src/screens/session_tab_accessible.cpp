/*
 * Lets screen readers see a session tab as a page tab. Once the factory is installed, Qt gets one
 * of these interfaces for a SessionTab, and state() and text() read the live tab at each query,
 * with nothing cached here. The two notifiers send only the fact of a change, so the reader asks
 * again for the new value. Actions travel the other way, into the tab's own signal and menu.
 */
#include "screens/session_tab_accessible.h"

#include "screens/session_tab.h"
#include "screens/status_bar.h"
#include "session/session_controller.h"

namespace quorl {

namespace {

QAccessibleInterface* sessionTabFactory(const QString&, QObject* object) {
  // A null result lets Qt go on to its other factories for objects that are not session tabs.
  if (auto* tab = qobject_cast<SessionTab*>(object)) return new SessionTabAccessible(tab);
  return nullptr;
}

}  // namespace

SessionTabAccessible::SessionTabAccessible(SessionTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

void SessionTabAccessible::install() {
  static const bool installed = [] {
    QAccessible::installFactory(sessionTabFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void SessionTabAccessible::selectionChanged(SessionTab* tab) {
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  // The event's state marks which flags changed, not their new values, so `selected` is set for a
  // deselected tab too.
  changed.selected = true;
  QAccessibleStateChangeEvent event(tab, changed);
  QAccessible::updateAccessibility(&event);
}

void SessionTabAccessible::descriptionChanged(SessionTab* tab) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(tab, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
}

SessionTab* SessionTabAccessible::_tab() const { return static_cast<SessionTab*>(widget()); }

QAccessible::State SessionTabAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.selectable = true;
  state.selected = _tab()->isActive();
  return state;
}

QString SessionTabAccessible::text(QAccessible::Text t) const {
  // The tooltip holds the title and the summary; a reader hears the summary as the description.
  if (t == QAccessible::Description) {
    SessionController* session = _tab()->session();
    // With no session, or a read-only one, the summary stands alone without a link state.
    if (!session || session->readOnly()) return _tab()->summary();
    return _tab()->summary() + QStringLiteral(", ") + StatusBar::stateText(session->linkStatus().state);
  }
  return QAccessibleWidget::text(t);
}

QStringList SessionTabAccessible::actionNames() const {
  return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()};
}

void SessionTabAccessible::doAction(const QString& actionName) {
  SessionTab* tab = _tab();
  if (actionName == QAccessibleActionInterface::pressAction()) {
    Q_EMIT tab->selectRequested();
  } else if (actionName == QAccessibleActionInterface::showMenuAction()) {
    tab->openMenu(tab->mapToGlobal(tab->rect().center()));
  }
}

}  // namespace quorl
