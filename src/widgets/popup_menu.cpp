/*
 * Hands out a new menu per open() and retires the previous one; the QPointer turns null if the
 * owner deletes it first.
 */
#include "widgets/popup_menu.h"

#include <QMenu>

namespace quorl {

QMenu* PopupMenu::open(QWidget* owner, const QString& objectName) {
  if (_menu) {
    _menu->close();
    _menu->deleteLater();
  }
  _menu = new QMenu(owner);
  _menu->setObjectName(objectName);
  return _menu;
}

QMenu* PopupMenu::shown() const { return _menu && _menu->isVisible() ? _menu.data() : nullptr; }

}  // namespace quorl
