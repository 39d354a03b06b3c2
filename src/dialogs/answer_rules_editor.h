#pragma once
// The automatic answers of one session: a table of rules (enabled, name, what to look for and
// how, the reply and how it is sent, a delay, once or every time), the rate limit, and buttons to
// add and remove rules. Saving hands back the whole list; it also lifts a pause of the rules.
#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "models/automation.h"

class QPushButton;
class QSpinBox;
class QTableWidget;

namespace quorl {

class AnswerRulesEditor : public QWidget {
  Q_OBJECT

 public:
  enum Column { enabledColumn, nameColumn, matchColumn, patternColumn, replyColumn, replyModeColumn,
                delayColumn, onceColumn, columnCount };

  explicit AnswerRulesEditor(const AnswerSettings& initial, bool paused, QWidget* parent = nullptr);

  // The rules as they stand in the table.
  AnswerSettings settings() const;

  QTableWidget* table() const { return _table; }
  QSpinBox* limitField() const { return _limit; }
  QPushButton* addButton() const { return _add; }
  QPushButton* removeButton() const { return _remove; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* cancelButton() const { return _cancel; }
  void addRule(const AnswerRule& rule);

 Q_SIGNALS:
  void saveRequested();
  void cancelRequested();

 private:
  void _nameRow(int row);

  QTableWidget* _table;
  QSpinBox* _limit;
  QPushButton* _add;
  QPushButton* _remove;
  QPushButton* _cancel;
  QPushButton* _save;
  std::vector<std::string> _ids;  // by row
};

// Opens the editor over the dimmed window; completes with the new rules on "Сохранить", with
// none otherwise.
QCoro::Task<std::optional<AnswerSettings>> showAnswerRulesDialog(QWidget* parent, AnswerSettings initial,
                                                                 bool paused);

}  // namespace quorl
