#pragma once
// The quick-command editor as a window over the dimmed main window.
#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/bytes.h"
#include "models/view_settings.h"

class QWidget;

namespace quorl {

// Opens the editor for `initial`, or for a new command without it. Completes with the edited
// command when the user saves, with none on "Отмена", Escape or closing the window.
QCoro::Task<std::optional<Macro>> showMacroDialog(QWidget* parent, ByteCodec codec, const QString& encodingLabel,
                                                  std::optional<Macro> initial = std::nullopt);

}  // namespace quorl
