/*
 * Builds a one-off modal form for a book entry and waits, as a coroutine, for its outcome. The
 * widgets start from the entry's values; a single save handler serves both the button and Enter in
 * the name field, writes the changed copy into a shared slot and then accepts the window. The
 * coroutine resumes with the window's code and hands out the slot only when that code is Accepted.
 */
#include "dialogs/book_entry_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "dialogs/glow_title.h"
#include "dialogs/modal_frame.h"
#include "theme/app_theme.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"
#include "widgets/labeled.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 440;
constexpr int kMinNoteLines = 2;
constexpr int kMaxNoteLines = 4;
constexpr qreal kGlow = 0.45;

// Two to four lines high; more scroll.
void fitNote(QPlainTextEdit* note) {
  // For a QPlainTextEdit the document's layout reports its height in lines, not pixels, and
  // wrapped lines count too. So a one-line note gives 2, three lines give 3 and nine give 4, and
  // only then is the count multiplied by the line spacing.
  const int lines = std::clamp(int(note->document()->documentLayout()->documentSize().height()), kMinNoteLines,
                               kMaxNoteLines);
  note->setFixedHeight(lines * QFontMetrics(note->font()).lineSpacing() +
                       int(2 * note->document()->documentMargin()) + 14);
}
}  // namespace

QCoro::Task<std::optional<BookEntry>> showBookEntryEditor(QWidget* parent, BookEntry entry) {
  const AppTheme& theme = ThemeFade::shared().theme();
  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("bookEntryDialog"));
  dialog->setWindowTitle(QStringLiteral("Запись в книжке"));

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new GlowTitle(QStringLiteral("edit_note"), QStringLiteral("Запись в книжке")));

  auto* name = new QLineEdit(QString::fromStdString(entry.name));
  name->setObjectName(QStringLiteral("bookEntryName"));
  column->addWidget(new Labeled(QStringLiteral("Название"), name));

  auto* note = new QPlainTextEdit(QString::fromStdString(entry.note));
  note->setObjectName(QStringLiteral("bookEntryNote"));
  note->setPlaceholderText(QStringLiteral("Например: щит в котельной, розетка справа"));
  note->setTabChangesFocus(true);
  note->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(new Labeled(QStringLiteral("Заметка"), note));
  fitNote(note);
  QObject::connect(note, &QPlainTextEdit::textChanged, note, [note] { fitNote(note); });

  auto* summary = new QLabel(QString::fromStdString(entry.connection.summary()));
  summary->setObjectName(QStringLiteral("bookEntrySummary"));
  summary->setFont(AppTheme::monospaceFont(12));
  summary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette muted = summary->palette();
  muted.setColor(QPalette::WindowText, theme.scheme().onSurfaceVariant);
  summary->setPalette(muted);
  column->addWidget(summary);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"));
  cancel->setObjectName(QStringLiteral("bookEntryCancel"));
  // Push buttons in a QDialog are auto-default, and Enter in a line edit also reaches the dialog,
  // which clicks such a button. Left on, Enter with an empty name could press "Отмена" and close
  // the window that trySave had just kept open.
  cancel->setAutoDefault(false);
  cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; }"
                                       "QPushButton:hover { background: %2; }")
                            .arg(theme.scheme().primary.name(),
                                 QStringLiteral("rgba(%1,%2,%3,30)")
                                     .arg(theme.scheme().primary.red())
                                     .arg(theme.scheme().primary.green())
                                     .arg(theme.scheme().primary.blue())));
  auto* save = new QPushButton(QStringLiteral("Сохранить"));
  save->setObjectName(QStringLiteral("bookEntrySave"));
  save->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);

  auto* panel = new GlowPanel(body, theme.palette().accent, kGlow);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  // Ties the window's size to the layout's hint, so it grows and shrinks as fitNote changes the
  // note's height.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  // Shared by the coroutine and both connected copies of the handler, so the value can still be
  // read after run() without touching the window or its fields.
  auto result = std::make_shared<std::optional<BookEntry>>();
  auto trySave = [dialog, name, note, entry, result] {
    const QString trimmed = name->text().trimmed();
    if (trimmed.isEmpty()) return;  // refused: the window stays
    *result = entry.copyWith(trimmed.toStdString(), note->toPlainText().trimmed().toStdString());
    // Comes after the slot is filled, so an Accepted code from a save has a value behind it.
    dialog->accept();
  };
  QObject::connect(save, &QPushButton::clicked, dialog, trySave);
  QObject::connect(name, &QLineEdit::returnPressed, dialog, trySave);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  name->setFocus();
  const int code = co_await dialog->run();
  if (code != QDialog::Accepted) co_return std::nullopt;
  co_return *result;
}

}  // namespace quorl
