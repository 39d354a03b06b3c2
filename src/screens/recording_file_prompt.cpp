/*
 * Picks the path a session is recorded to. suggestedPath builds a starting path from a title and a
 * time, for a caller to hand to ask. ask then awaits either the function set through replace or,
 * when none is set, a Qt save dialog, and both end in a path or in nullopt.
 */
#include "screens/recording_file_prompt.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include "dialogs/file_dialog_locale.h"
#include "widgets/held_keys.h"

namespace quorl {

namespace {

// The static local is shared by ask and replace through the returned reference; an empty function
// means the dialog is used.
RecordingFilePrompt::Ask& replacement() {
  static RecordingFilePrompt::Ask ask;
  return ask;
}

QCoro::Task<std::optional<QString>> askWithDialog(QWidget* parent, QString suggested) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent, QStringLiteral("Записывать в файл"), suggested,
                                                 QStringLiteral("Запись сеанса (*.jsonl);;Все файлы (*)"));
  dialog->setObjectName(QStringLiteral("recordingFileDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(QStringLiteral("jsonl"));
  // An existing file is appended to, not replaced: nothing to confirm.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  useProgramLocale(dialog);
  // The dialog is also the context of the connection, so the raw pointer in the lambda cannot
  // outlive it.
  QObject::connect(dialog, &QDialog::finished, dialog, [d = dialog.data()] { deleteAfterHeldKeys(d); });
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  // The pointer is tested first, because the dialog may be gone by the time the coroutine resumes.
  if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
  co_return dialog->selectedFiles().first();
}

}  // namespace

QString RecordingFilePrompt::suggestedPath(const QString& title, const QDateTime& when) {
  QString name = title.trimmed();
  for (QChar& c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*') ||
        c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
        c == QLatin1Char('|') || c.category() == QChar::Other_Control) {
      c = QLatin1Char('_');
    }
  }
  // A blank title becomes "Сеанс", and ".cfg" becomes "Сеанс.cfg", so the name never starts with a
  // dot.
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name.prepend(QStringLiteral("Сеанс"));
  // Hours and minutes are joined by "-" because ":" is one of the characters replaced above. Two
  // suggestions for one title within the same minute give the same name.
  name += QLatin1Char(' ') + when.toString(QStringLiteral("yyyy-MM-dd HH-mm")) + QStringLiteral(".jsonl");
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  return QDir(folder).filePath(name);
}

QCoro::Task<std::optional<QString>> RecordingFilePrompt::ask(QWidget* parent, QString suggested) {
  if (replacement()) {
    QCoro::Task<std::optional<QString>> answer = replacement()(parent, std::move(suggested));
    co_return co_await answer;
  }
  QCoro::Task<std::optional<QString>> answer = askWithDialog(parent, std::move(suggested));
  co_return co_await answer;
}

void RecordingFilePrompt::replace(Ask ask) { replacement() = std::move(ask); }

}  // namespace quorl
