#pragma once
// The strip of session tabs, in the order of the session list, followed by the add button. It
// follows the sessions holder and passes each tab's gestures on with the tab's session. A tab
// dragged along the strip moves its session there; the wheel scrolls the strip, and the active
// tab is kept in view. From the keyboard the active tab is the strip's one focus stop: the arrow
// keys, Home and End choose another tab (the focus goes with it).
#include <QPointer>
#include <QScrollArea>
#include <vector>

#include "models/enums.h"
#include "widgets/popup_menu.h"

class QHBoxLayout;
class QMenu;

namespace quorl {

class GlowIconButton;
class SessionController;
class SessionTab;
class SessionsNotifier;

class SessionTabs : public QScrollArea {
  Q_OBJECT

 public:
  explicit SessionTabs(SessionsNotifier& sessions, QWidget* parent = nullptr);

  const std::vector<SessionTab*>& tabs() const { return _tabs; }
  GlowIconButton* addButton() const { return _add; }
  // The add menu below the add button: one item per kind with its icon and label. Opened from
  // the keyboard, its first item is the current one.
  QMenu* openAddMenu(bool fromKeyboard = false);
  // Makes the tab at `index` active and gives it the focus.
  void focusTab(int index);
  // Scrolls the strip so that the active tab is wholly in view.
  void revealActive();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void addRequested(SessionKind kind);
  void renameRequested(SessionController* session);
  void duplicateRequested(SessionController* session);
  void bookmarkRequested(SessionController* session);
  void closeRequested(SessionController* session);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _sync();
  SessionTab* _makeTab(SessionController* controller);
  void _dragTo(SessionTab* tab, const QPoint& globalPos);

  SessionsNotifier& _sessions;
  QWidget* _strip = nullptr;
  QHBoxLayout* _row = nullptr;
  GlowIconButton* _add = nullptr;
  std::vector<SessionTab*> _tabs;
  PopupMenu _addMenu;
};

}  // namespace quorl
