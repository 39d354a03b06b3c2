#pragma once
// What a screen reader gets of a session tab: a page tab named by the session's title, described
// by its connection summary and link state ("COM3 · 9600 8N1, Подключено"), selected while it is the active tab (a change announced), with the
// actions a click and a right click have: "Press" makes it the active tab, "ShowMenu" opens the
// tab menu.
#include <QAccessibleWidget>

namespace quorl {

class SessionTab;

class SessionTabAccessible : public QAccessibleWidget {
 public:
  explicit SessionTabAccessible(SessionTab* tab);

  // Makes session tabs speak through this interface (once per process).
  static void install();
  // The tab became the active one or stopped being it: tells a listening reader.
  static void selectionChanged(SessionTab* tab);
  // The title, summary or link state changed: tells a listening reader the new description.
  static void descriptionChanged(SessionTab* tab);

  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;

 private:
  SessionTab* _tab() const;
};

}  // namespace quorl
