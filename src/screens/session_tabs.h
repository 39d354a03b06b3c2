#pragma once
// The strip of session tabs, in the order of the session list, followed by the add button. It
// follows the sessions holder and passes each tab's gestures on with the tab's session.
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
  // The add menu below the add button: one item per kind with its icon and label.
  QMenu* openAddMenu();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void addRequested(SessionKind kind);
  void renameRequested(SessionController* session);
  void duplicateRequested(SessionController* session);
  void bookmarkRequested(SessionController* session);
  void closeRequested(SessionController* session);

 private:
  void _sync();

  SessionsNotifier& _sessions;
  QWidget* _strip = nullptr;
  QHBoxLayout* _row = nullptr;
  GlowIconButton* _add = nullptr;
  std::vector<SessionTab*> _tabs;
  PopupMenu _addMenu;
};

}  // namespace quorl
