#pragma once
// The right side panel: the active session's quick commands as tiles. A click on a tile sends
// its command through the session (the tile flashes green for 420 ms after a successful send; a
// failure is shown in a floating notice); dragging a held tile reorders the list; the editor
// adds and changes commands and a confirmation deletes one. Every change goes to the session
// and is then saved through the application state.
#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <string>

#include "models/view_settings.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QStackedWidget;

namespace quorl {

class AppState;
class QuickCommandTile;
class ReorderList;
class SessionController;

class QuickCommandsPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFiredMs = 420;  // how long a tile stays green after its send

  QuickCommandsPanel(SessionController* session, AppState& app, QWidget* parent = nullptr);

  // The tiles in list order.
  std::vector<QuickCommandTile*> tiles() const;
  QuickCommandTile* tile(const std::string& macroId) const;
  ReorderList* list() const { return _list; }
  QPushButton* addButton() const { return _add; }
  QLabel* countLabel() const { return _count; }
  // Escape while a sequence runs.
  QShortcut* stopSequencesShortcut() const { return _stopSequences; }
  bool showsEmptyState() const;
  // The id of the command that was just sent successfully, or "".
  const std::string& firedId() const { return _firedId; }

  // The flows behind the controls.
  QCoro::Task<> fire(std::string macroId);
  QCoro::Task<> addCommand();
  QCoro::Task<> editCommand(std::string macroId);
  QCoro::Task<> deleteCommand(std::string macroId);
  // The session's automatic answers in their editor.
  QCoro::Task<> editAnswers();
  QPushButton* answersButton() const { return _answers; }
  // "Автоответы", with the number of enabled rules or "пауза".
  static QString answersCaption(const SessionController& session);

 private:
  void _follow();
  void _showFired();
  void _paint();
  QuickCommandTile* _makeTile(const Macro& macro);
  std::optional<Macro> _find(const std::string& macroId) const;

  QPointer<SessionController> _session;
  AppState& _app;
  QLabel* _icon;
  QLabel* _caption;
  QLabel* _count;
  QStackedWidget* _body;
  QWidget* _empty;
  QScrollArea* _scroll;
  ReorderList* _list;
  QPushButton* _add;
  QPushButton* _answers;
  std::string _firedId;
  QTimer _firedTimer;
  QShortcut* _stopSequences = nullptr;
};

}  // namespace quorl
