#pragma once
// The file window that asks which recording (a capture file) to open.
#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace quorl {

// Completes with the chosen file's path, or with none when the window is left without one.
QCoro::Task<std::optional<QString>> showRecordingPrompt(QWidget* parent);

}  // namespace quorl
