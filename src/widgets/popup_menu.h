#pragma once
// The popup menu a control opens, one at a time. A menu that closes stays (hidden) until the
// control opens its next one or goes away: with a screen reader on, Qt holds every key until the
// reader's bus has seen it and only then hands it to its widget, so the release of the Return
// that chose an item reaches the menu after it has closed, and Qt never frees a held key whose
// widget was deleted in the meantime.
#include <QMenu>
#include <QPointer>
#include <QString>

namespace quorl {

class PopupMenu {
 public:
  // A new, empty menu owned by `owner` and named `objectName`; the one opened before is closed
  // and freed.
  QMenu* open(QWidget* owner, const QString& objectName);
  // The menu opened last while it is on screen, else nullptr.
  QMenu* shown() const;

 private:
  QPointer<QMenu> _menu;
};

}  // namespace quorl
