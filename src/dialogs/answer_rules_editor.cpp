/*
 * Lets the user edit a session's answer rules in a table and hands the result back as new
 * settings. Each rule becomes a row through addRule, the table holds the edits, and settings()
 * reads all rows back in order. Rule ids are not shown, so they live in _ids, which must keep one
 * entry per row in the same order; adding and removing a rule change both. The editor itself just
 * signals save or cancel, while showAnswerRulesDialog turns these into accept or reject and
 * collects the settings on accept.
 */
#include "dialogs/answer_rules_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <memory>

#include "dialogs/glow_title.h"
#include "dialogs/modal_frame.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kWidthPx = 860;
constexpr int kEntranceMs = 260;
constexpr qreal kGlow = 0.5;

// Indexed by Column, both for the table header and in _nameRow, so the order and number of entries
// must match that enum.
const QStringList kHeaders = {QStringLiteral("Вкл."),      QStringLiteral("Название"),
                              QStringLiteral("Искать как"), QStringLiteral("Образец"),
                              QStringLiteral("Ответ"),      QStringLiteral("Ответ как"),
                              QStringLiteral("Пауза, мс"), QStringLiteral("Один раз")};

// The combo index stands for the enum's value, here and when settings() casts it back. This needs
// enumValues to list the values in order from 0 without gaps; otherwise a rule would show and save
// a different choice.
template <class E>
QComboBox* enumCombo(E current) {
  auto* combo = new QComboBox;
  // The label is passed with its length, so it need not end in a null character.
  for (const E value : enumValues<E>()) combo->addItem(QString::fromUtf8(enumLabel(value).data(),
                                                                         qsizetype(enumLabel(value).size())));
  combo->setCurrentIndex(static_cast<int>(current));
  return combo;
}

QTableWidgetItem* checkItem(bool on) {
  auto* item = new QTableWidgetItem;
  // ItemIsEditable is left out, so the cell offers its check box but no text editor.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}
}  // namespace

AnswerRulesEditor::AnswerRulesEditor(const AnswerSettings& initial, bool paused, QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(kWidthPx);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new GlowTitle(QStringLiteral("quickreply"), QStringLiteral("Автоответы")));

  auto* hint = new QLabel(QStringLiteral(
      "Когда в принятом встречается образец, сеанс сам отправляет ответ. Образец — текст (с #0D), "
      "байты HEX, регулярное выражение или кадр DAV (команда/статус в HEX: 05 или 05/FF); в ответе "
      "$1 … $9 — группы выражения, $0 — всё совпадение. Ответы видны в выводе со знаком ↻."));
  hint->setWordWrap(true);
  column->addWidget(hint);
  // The pause affects nothing but this label; the editor does not store it, and settings() does
  // not report it.
  if (paused) {
    auto* pausedLabel = new QLabel(QStringLiteral("Сейчас правила приостановлены: превышен предел ответов. "
                                                  "«Сохранить» включает их снова."));
    pausedLabel->setObjectName(QStringLiteral("answersPaused"));
    pausedLabel->setWordWrap(true);
    pausedLabel->setStyleSheet(QStringLiteral("color: %1").arg(ThemeFade::shared().theme().palette().error.name()));
    column->addWidget(pausedLabel);
  }

  _table = new QTableWidget(0, columnCount);
  _table->setObjectName(QStringLiteral("answerRules"));
  _table->setAccessibleName(QStringLiteral("Правила автоответов"));
  _table->setHorizontalHeaderLabels(kHeaders);
  _table->verticalHeader()->setVisible(false);
  // The call for all columns must come first: it would overwrite the stretch set for the pattern
  // and reply columns below.
  _table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  _table->horizontalHeader()->setSectionResizeMode(patternColumn, QHeaderView::Stretch);
  _table->horizontalHeader()->setSectionResizeMode(replyColumn, QHeaderView::Stretch);
  _table->setSelectionBehavior(QAbstractItemView::SelectRows);
  _table->setSelectionMode(QAbstractItemView::SingleSelection);
  _table->setMinimumHeight(220);
  column->addWidget(_table, 1);
  for (const AnswerRule& rule : initial.rules) addRule(rule);

  auto* row = new QHBoxLayout;
  _add = new QPushButton(QStringLiteral("Добавить правило"));
  _add->setObjectName(QStringLiteral("answerAdd"));
  _add->setProperty("outlined", true);
  // Turned off on all four buttons, so that Enter in the dialog does not press one of them by
  // auto-default.
  _add->setAutoDefault(false);
  _remove = new QPushButton(QStringLiteral("Удалить правило"));
  _remove->setObjectName(QStringLiteral("answerRemove"));
  _remove->setProperty("outlined", true);
  _remove->setAutoDefault(false);
  auto* limitCaption = new QLabel(QStringLiteral("Не больше ответов в секунду:"));
  _limit = new QSpinBox;
  _limit->setObjectName(QStringLiteral("answerLimit"));
  // The range also limits what comes in: an initial limit of 0 is shown as 1, and settings() then
  // returns 1.
  _limit->setRange(1, 1000);
  _limit->setValue(initial.maxPerSecond);
  _limit->setAccessibleName(QStringLiteral("Не больше ответов в секунду"));
  limitCaption->setBuddy(_limit);
  row->addWidget(_add);
  row->addWidget(_remove);
  row->addStretch(1);
  row->addWidget(limitCaption);
  row->addWidget(_limit);
  column->addLayout(row);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _cancel = new QPushButton(QStringLiteral("Отмена"));
  _cancel->setObjectName(QStringLiteral("answersCancel"));
  _cancel->setProperty("outlined", true);
  _cancel->setAutoDefault(false);
  _save = new QPushButton(QStringLiteral("Сохранить"));
  _save->setObjectName(QStringLiteral("answersSave"));
  _save->setAutoDefault(false);
  buttons->addWidget(_cancel);
  buttons->addWidget(_save);
  column->addLayout(buttons);

  connect(_add, &QPushButton::clicked, this, [this] {
    AnswerRule rule;
    // Named by its place in the table: with three rows present, the new rule is number 4.
    rule.name = "Правило " + std::to_string(_table->rowCount() + 1);
    addRule(rule);
    // Puts the cursor on the new row's pattern; with the table focused, the user can go straight
    // on to fill it in.
    _table->setCurrentCell(_table->rowCount() - 1, patternColumn);
    _table->setFocus();
  });
  connect(_remove, &QPushButton::clicked, this, [this] {
    const int current = _table->currentRow();
    // currentRow() is -1 when no cell is current, as in an empty table; there is nothing to remove
    // then.
    if (current < 0) return;
    _table->removeRow(current);
    // Must drop the same index as the table did, or every later row would be saved under its
    // neighbour's id.
    _ids.erase(_ids.begin() + current);
    // The rows below moved up, so their spoken numbers are renewed. Removing row 1 of four
    // (counted from 0) leaves rows 1 and 2 to be renamed as rules 2 and 3.
    for (int r = current; r < _table->rowCount(); ++r) _nameRow(r);
  });
  connect(_save, &QPushButton::clicked, this, &AnswerRulesEditor::saveRequested);
  connect(_cancel, &QPushButton::clicked, this, &AnswerRulesEditor::cancelRequested);
}

// Appends one row and fills every column of it. settings() uses the items and cell widgets without
// null checks, so a cell left out here would crash it.
void AnswerRulesEditor::addRule(const AnswerRule& rule) {
  const int row = _table->rowCount();
  _table->insertRow(row);
  // An existing id is kept, so an edited rule comes back under the id it had; a rule without one
  // gets a fresh UUID.
  _ids.push_back(rule.id.empty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() : rule.id);
  _table->setItem(row, enabledColumn, checkItem(rule.enabled));
  _table->setItem(row, nameColumn, new QTableWidgetItem(QString::fromStdString(rule.name)));
  _table->setCellWidget(row, matchColumn, enumCombo(rule.match));
  _table->setItem(row, patternColumn, new QTableWidgetItem(QString::fromStdString(rule.pattern)));
  _table->setItem(row, replyColumn, new QTableWidgetItem(QString::fromStdString(rule.reply)));
  _table->setCellWidget(row, replyModeColumn, enumCombo(rule.replyMode));
  auto* delay = new QSpinBox;
  // Set before the value, because a QSpinBox starts with the range 0 to 99 and would cut a delay
  // of 500 to 99.
  delay->setRange(0, kMaxRepeatMs);
  delay->setSingleStep(100);
  delay->setValue(rule.delayMs);
  _table->setCellWidget(row, delayColumn, delay);
  _table->setItem(row, onceColumn, checkItem(rule.once));
  _nameRow(row);
}

// Screen readers hear each control of a row by its column and the rule's number.
void AnswerRulesEditor::_nameRow(int row) {
  // These are the columns holding real widgets; the other cells are plain items. In the first row
  // the match box is named "Искать как, правило 1".
  for (const int c : {matchColumn, replyModeColumn, delayColumn}) {
    if (QWidget* w = _table->cellWidget(row, c)) {
      w->setAccessibleName(kHeaders[c] + QStringLiteral(", правило %1").arg(row + 1));
    }
  }
}

// Reads the table as it stands, without checking patterns or dropping empty rules. Names are
// trimmed, but pattern and reply are taken exactly, since spaces at their ends can matter.
AnswerSettings AnswerRulesEditor::settings() const {
  AnswerSettings a;
  a.maxPerSecond = _limit->value();
  for (int row = 0; row < _table->rowCount(); ++row) {
    AnswerRule r;
    r.id = _ids[static_cast<std::size_t>(row)];
    r.enabled = _table->item(row, enabledColumn)->checkState() == Qt::Checked;
    r.name = _table->item(row, nameColumn)->text().trimmed().toStdString();
    // The reverse of enumCombo. The static casts rely on addRule having put a combo box in this
    // column and a spin box in the delay column.
    r.match = static_cast<MatchKind>(static_cast<QComboBox*>(_table->cellWidget(row, matchColumn))->currentIndex());
    r.pattern = _table->item(row, patternColumn)->text().toStdString();
    r.reply = _table->item(row, replyColumn)->text().toStdString();
    r.replyMode =
        static_cast<SendMode>(static_cast<QComboBox*>(_table->cellWidget(row, replyModeColumn))->currentIndex());
    r.delayMs = static_cast<QSpinBox*>(_table->cellWidget(row, delayColumn))->value();
    r.once = _table->item(row, onceColumn)->checkState() == Qt::Checked;
    a.rules.push_back(std::move(r));
  }
  return a;
}

QCoro::Task<std::optional<AnswerSettings>> showAnswerRulesDialog(QWidget* parent, AnswerSettings initial,
                                                                 bool paused) {
  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("answersDialog"));
  dialog->setWindowTitle(QStringLiteral("Автоответы"));
  auto* editor = new AnswerRulesEditor(initial, paused);
  auto* panel = new GlowPanel(editor, ThemeFade::shared().theme().palette().accent, kGlow);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));
  QObject::connect(editor, &AnswerRulesEditor::saveRequested, dialog, &QDialog::accept);
  QObject::connect(editor, &AnswerRulesEditor::cancelRequested, dialog, &QDialog::reject);
  // Shared by the coroutine and the handler below. It starts empty, so any way of closing other
  // than accept yields no settings.
  auto saved = std::make_shared<std::optional<AnswerSettings>>();
  // The table is read while the dialog is finishing, when the editor still exists. After run() the
  // coroutine touches just the shared result, not the widgets.
  QObject::connect(dialog, &QDialog::finished, dialog, [saved, editor](int result) {
    if (result == QDialog::Accepted) *saved = editor->settings();
  });
  editor->table()->setFocus();
  co_await dialog->run();
  co_return *saved;
}

}  // namespace quorl
