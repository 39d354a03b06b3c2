#pragma once
// Where a session's recording goes: the save dialog, and the seam that lets tests answer it
// without a native dialog.
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace quorl {

class RecordingFilePrompt {
 public:
  // Asks for a file, starting at `suggested`; none when the user cancels.
  using Ask = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString suggested)>;

  // "<title> <yyyy-MM-dd HH-mm>.jsonl" in the user's documents folder; characters that a file
  // name cannot hold become "_".
  static QString suggestedPath(const QString& title, const QDateTime& when);
  static QCoro::Task<std::optional<QString>> ask(QWidget* parent, QString suggested);
  // Replaces the dialog (tests); an empty function brings the dialog back.
  static void replace(Ask ask);
};

}  // namespace quorl
