/*
 * Turns a Macro into editable controls and back. The constructor fills the controls from the
 * initial macro, one table row per step through addStep, and apply reads them into a macro again;
 * in between, the widgets are the only store. The index of the run-kind combo serves both as the
 * Kind value and as the page number of the stack, so the combo entries, the enum and the pages
 * must keep the same order. Edits in the controls are announced through changed().
 */
#include "dialogs/macro_automation_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

#include "widgets/labeled.h"

namespace quorl {

namespace {
// Indexed by Column: _nameRow reads one entry for each column, so a new column needs its header
// here, at the same position.
const QStringList kHeaders = {QStringLiteral("Шаг"), QStringLiteral("Данные, образец"),
                              QStringLiteral("Формат"), QStringLiteral("мс"), QStringLiteral("По тайм-ауту")};
// The format column: text and HEX for a send; text, HEX or an expression for a reply.
const QStringList kFormats = {QStringLiteral("Текст"), QStringLiteral("HEX"), QStringLiteral("Выраж.")};

// The index is set before the caller can connect anything to the box, so the preselection does not
// count as a user's edit.
QComboBox* combo(const QStringList& items, int current) {
  auto* box = new QComboBox;
  box->addItems(items);
  box->setCurrentIndex(current);
  return box;
}
}  // namespace

MacroAutomationSection::MacroAutomationSection(const Macro& initial, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  // A macro that counts both as a sequence and as repeating opens as a sequence, since that is
  // asked first.
  _kind = combo({QStringLiteral("Один раз"), QStringLiteral("Повторять, пока не остановлю"),
                 QStringLiteral("Последовательность шагов")},
                initial.isSequence() ? sequence : initial.repeats() ? repeat : once);
  _kind->setObjectName(QStringLiteral("macroRunKind"));
  _kind->setAccessibleName(QStringLiteral("Как отправлять"));
  column->addWidget(new Labeled(QStringLiteral("Как отправлять"), _kind));

  _pages = new QStackedWidget;
  // The empty page for `once` keeps the page numbers equal to Kind; without it `repeat`, which is
  // 1, would open the steps table.
  _pages->addWidget(new QWidget);

  auto* repeatPage = new QWidget;
  auto* repeatRow = new QHBoxLayout(repeatPage);
  repeatRow->setContentsMargins(0, 0, 0, 0);
  _interval = new QSpinBox;
  _interval->setObjectName(QStringLiteral("macroInterval"));
  // The range comes before the value: a new QSpinBox ends at 99 and would cut 1000 down to that.
  _interval->setRange(kMinRepeatMs, kMaxRepeatMs);
  _interval->setSingleStep(100);
  _interval->setSuffix(QStringLiteral(" мс"));
  // A macro without a repeat interval starts from 1000 ms, so switching to `repeat` offers a
  // usable value.
  _interval->setValue(initial.repeatMs > 0 ? initial.repeatMs : 1000);
  _interval->setAccessibleName(QStringLiteral("Повторять каждые, мс"));
  auto* intervalCaption = new QLabel(QStringLiteral("Каждые"));
  intervalCaption->setBuddy(_interval);
  repeatRow->addWidget(intervalCaption);
  repeatRow->addWidget(_interval);
  repeatRow->addWidget(new QLabel(QStringLiteral("(от 10 мс до 24 ч); щелчок по кнопке запускает и останавливает")));
  repeatRow->addStretch(1);
  _pages->addWidget(repeatPage);

  auto* sequencePage = new QWidget;
  auto* sequenceColumn = new QVBoxLayout(sequencePage);
  sequenceColumn->setContentsMargins(0, 0, 0, 0);
  _steps = new QTableWidget(0, columnCount);
  _steps->setObjectName(QStringLiteral("macroSteps"));
  _steps->setAccessibleName(QStringLiteral("Шаги последовательности"));
  _steps->setHorizontalHeaderLabels(kHeaders);
  _steps->verticalHeader()->setVisible(false);
  // Narrow fixed columns leave the data the room that is left.
  QHeaderView* header = _steps->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setSectionResizeMode(dataColumn, QHeaderView::Stretch);
  for (const auto& [c, width] : {std::pair{kindColumn, 112}, {formatColumn, 92}, {msColumn, 84}, {timeoutColumn, 100}}) {
    header->resizeSection(c, width);
  }
  _steps->setSelectionBehavior(QAbstractItemView::SelectRows);
  _steps->setSelectionMode(QAbstractItemView::SingleSelection);
  _steps->setFixedHeight(150);
  sequenceColumn->addWidget(_steps);
  auto* stepButtons = new QHBoxLayout;
  _addStep = new QPushButton(QStringLiteral("Добавить шаг"));
  _addStep->setObjectName(QStringLiteral("macroAddStep"));
  _addStep->setProperty("outlined", true);
  _addStep->setAutoDefault(false);
  _removeStep = new QPushButton(QStringLiteral("Удалить шаг"));
  _removeStep->setObjectName(QStringLiteral("macroRemoveStep"));
  _removeStep->setProperty("outlined", true);
  _removeStep->setAutoDefault(false);
  _loops = new QSpinBox;
  _loops->setObjectName(QStringLiteral("macroLoops"));
  _loops->setRange(0, 1000000);
  // QSpinBox shows this text in place of its minimum, which is 0 here, the value that stands for
  // endless passes.
  _loops->setSpecialValueText(QStringLiteral("без конца"));
  _loops->setValue(initial.isSequence() ? initial.loops : 1);
  _loops->setAccessibleName(QStringLiteral("Сколько раз пройти шаги (0 — без конца)"));
  auto* loopsCaption = new QLabel(QStringLiteral("Пройти раз:"));
  loopsCaption->setBuddy(_loops);
  stepButtons->addWidget(_addStep);
  stepButtons->addWidget(_removeStep);
  stepButtons->addStretch(1);
  stepButtons->addWidget(loopsCaption);
  stepButtons->addWidget(_loops);
  sequenceColumn->addLayout(stepButtons);
  _pages->addWidget(sequencePage);
  column->addWidget(_pages);

  // addStep emits changed() here too, but nobody outside can be connected to a section that is
  // still being constructed.
  for (const SequenceStep& step : initial.steps) addStep(step);
  // The handler below is not connected yet, so the page for the initial kind is chosen by hand.
  _pages->setCurrentIndex(_kind->currentIndex());
  _pages->setVisible(_kind->currentIndex() != once);

  // Switching to an empty sequence adds a first default step, so the user has a row to fill in.
  // addStep announces that itself, so one choice can raise changed() more than once.
  connect(_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
    _pages->setCurrentIndex(index);
    _pages->setVisible(index != once);
    if (index == sequence && _steps->rowCount() == 0) addStep(SequenceStep{});
    Q_EMIT changed();
  });
  connect(_interval, &QSpinBox::valueChanged, this, &MacroAutomationSection::changed);
  connect(_loops, &QSpinBox::valueChanged, this, &MacroAutomationSection::changed);
  connect(_steps, &QTableWidget::itemChanged, this, &MacroAutomationSection::changed);
  connect(_addStep, &QPushButton::clicked, this, [this] {
    SequenceStep step;
    if (_steps->rowCount() > 0) step.kind = StepKind::expect;  // after a send, mostly a reply
    addStep(step);
    // The new row becomes the current one, so typing goes to its data and the remove button acts
    // on it.
    _steps->setCurrentCell(_steps->rowCount() - 1, dataColumn);
    _steps->setFocus();
  });
  // With no current row the index is -1 and nothing happens. Rows below the removed one move up
  // and their accessible names carry the step number, so they are renamed: after row 1 goes, the
  // former row 2 is row 1 and is called step 2. Rows above keep their names.
  connect(_removeStep, &QPushButton::clicked, this, [this] {
    const int current = _steps->currentRow();
    if (current < 0) return;
    _steps->removeRow(current);
    for (int r = current; r < _steps->rowCount(); ++r) _nameRow(r);
    Q_EMIT changed();
  });
}

MacroAutomationSection::Kind MacroAutomationSection::kind() const {
  return static_cast<Kind>(_kind->currentIndex());
}

// Appends one row at the end of the table. The kind box lists the StepKind values in the order of
// enumValues and is preselected by the enum's number, and apply casts the index back, so that
// order must match the numbers from 0 up.
void MacroAutomationSection::addStep(const SequenceStep& step) {
  const int row = _steps->rowCount();
  _steps->insertRow(row);
  QStringList kinds;
  for (const StepKind k : enumValues<StepKind>()) kinds << QString::fromUtf8(enumLabel(k).data(), qsizetype(enumLabel(k).size()));
  auto* kindBox = combo(kinds, static_cast<int>(step.kind));
  const bool expect = step.kind == StepKind::expect;
  // One format box and one data cell serve both directions: the index is a MatchKind for a reply
  // and a SendMode otherwise. Changing the kind later leaves both cells as they are, so the
  // payload "41" at index 1 becomes the pattern "41" with the MatchKind numbered 1.
  auto* format = combo(kFormats, expect ? static_cast<int>(step.match) : static_cast<int>(step.mode));
  auto* ms = new QSpinBox;
  ms->setRange(0, kMaxRepeatMs);
  ms->setSingleStep(100);
  ms->setValue(step.ms);
  // Index 0 means stop; apply tests for exactly that index, so the two entries must not be
  // swapped.
  auto* timeout = combo({QStringLiteral("стоп"), QStringLiteral("дальше")}, step.stopOnTimeout ? 0 : 1);
  _steps->setCellWidget(row, kindColumn, kindBox);
  _steps->setItem(row, dataColumn,
                  new QTableWidgetItem(QString::fromStdString(expect ? step.pattern : step.payload)));
  _steps->setCellWidget(row, formatColumn, format);
  _steps->setCellWidget(row, msColumn, ms);
  _steps->setCellWidget(row, timeoutColumn, timeout);
  // Connected after the values are set, so filling these boxes raises no signal.
  for (QComboBox* box : {kindBox, format, timeout}) {
    connect(box, &QComboBox::currentIndexChanged, this, &MacroAutomationSection::changed);
  }
  connect(ms, &QSpinBox::valueChanged, this, &MacroAutomationSection::changed);
  _nameRow(row);
  Q_EMIT changed();
}

// Screen readers hear each control of a row by its column and the step's number.
void MacroAutomationSection::_nameRow(int row) {
  for (int c = 0; c < columnCount; ++c) {
    // The data column holds a table item and not a widget, so it is skipped here. For row 0 the
    // milliseconds box is named "мс, шаг 1".
    if (QWidget* w = _steps->cellWidget(row, c)) {
      w->setAccessibleName(kHeaders[c] + QStringLiteral(", шаг %1").arg(row + 1));
    }
  }
}

// Writes all three fields whatever the kind, so nothing from an earlier choice survives: `once`
// gives interval 0, no steps and one loop; `repeat` differs only in the interval; `sequence` sets
// interval 0 and then fills in the loops and steps.
void MacroAutomationSection::apply(Macro& macro) const {
  macro.repeatMs = kind() == repeat ? _interval->value() : 0;
  macro.steps.clear();
  macro.loops = 1;
  if (kind() != sequence) return;
  macro.loops = _loops->value();
  for (int row = 0; row < _steps->rowCount(); ++row) {
    SequenceStep step;
    // The casts here are unchecked and rely on addStep having put a QComboBox or a QSpinBox into
    // these columns; a change of widget type has to be made in both places.
    step.kind = static_cast<StepKind>(static_cast<QComboBox*>(_steps->cellWidget(row, kindColumn))->currentIndex());
    const QString data = _steps->item(row, dataColumn) ? _steps->item(row, dataColumn)->text() : QString();
    const int format = static_cast<QComboBox*>(_steps->cellWidget(row, formatColumn))->currentIndex();
    step.ms = static_cast<QSpinBox*>(_steps->cellWidget(row, msColumn))->value();
    step.stopOnTimeout = static_cast<QComboBox*>(_steps->cellWidget(row, timeoutColumn))->currentIndex() == 0;
    // A step of any other kind keeps only its milliseconds and time-out choice; its text and
    // format are not stored.
    if (step.kind == StepKind::expect) {
      step.pattern = data.toStdString();
      step.match = static_cast<MatchKind>(format);
    } else if (step.kind == StepKind::send) {
      step.payload = data.toStdString();
      // A send knows just two formats: index 1 is HEX, while 0 and 2, the expression entry, are
      // both stored as text.
      step.mode = format == 1 ? SendMode::hex : SendMode::text;
    }
    macro.steps.push_back(std::move(step));
  }
}

}  // namespace quorl
