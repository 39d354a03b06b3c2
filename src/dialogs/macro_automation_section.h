#pragma once
// The part of the quick-command editor that makes a command run by itself: sent once (as
// before), repeated every N ms until stopped, or run as a sequence of steps (send, pause, wait
// for a reply with a time-out and what a time-out does) repeated K times or until stopped.
#include <QWidget>

#include "models/view_settings.h"

class QComboBox;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

namespace quorl {

class MacroAutomationSection : public QWidget {
  Q_OBJECT

 public:
  enum Kind { once, repeat, sequence };
  enum Column { kindColumn, dataColumn, formatColumn, msColumn, timeoutColumn, columnCount };

  explicit MacroAutomationSection(const Macro& initial, QWidget* parent = nullptr);

  // Puts the section's choice into `macro`: repeatMs, steps and loops.
  void apply(Macro& macro) const;
  Kind kind() const;

  QComboBox* kindChoice() const { return _kind; }
  QSpinBox* intervalField() const { return _interval; }
  QSpinBox* loopsField() const { return _loops; }
  QTableWidget* steps() const { return _steps; }
  QPushButton* addStepButton() const { return _addStep; }
  QPushButton* removeStepButton() const { return _removeStep; }
  void addStep(const SequenceStep& step);

 Q_SIGNALS:
  void changed();

 private:
  void _nameRow(int row);

  QComboBox* _kind;
  QStackedWidget* _pages;
  QSpinBox* _interval;
  QSpinBox* _loops;
  QTableWidget* _steps;
  QPushButton* _addStep;
  QPushButton* _removeStep;
};

}  // namespace quorl
