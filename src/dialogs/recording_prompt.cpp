#include "dialogs/recording_prompt.h"

#include <QDir>
#include <QFileDialog>
#include <QCoroSignal>

#include <memory>

#include "dialogs/file_dialog_locale.h"
#include "widgets/held_keys.h"

namespace quorl {

QCoro::Task<std::optional<QString>> showRecordingPrompt(QWidget* parent) {
  auto* dialog = new QFileDialog(parent, QStringLiteral("Открыть запись"), QDir::homePath(),
                                 QStringLiteral("Записи трафика (*.jsonl *.json);;Все файлы (*)"));
  dialog->setObjectName(QStringLiteral("recordingPrompt"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  useProgramLocale(dialog);
  // Read when the window finishes, before it is deleted.
  auto chosen = std::make_shared<std::optional<QString>>();
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { *chosen = path; });
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog] { deleteAfterHeldKeys(dialog); });
  dialog->open();
  co_await qCoro(dialog, &QDialog::finished);
  co_return *chosen;
}

}  // namespace quorl
