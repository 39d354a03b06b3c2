#pragma once
// The window that asks for a tab's new title.
#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace quorl {

// Completes with the field's text on "Готово" or Enter; with none on "Отмена", Escape or
// closing the window. The text is handed back as typed (not trimmed).
QCoro::Task<std::optional<QString>> showRenameDialog(QWidget* parent, const QString& current);

}  // namespace quorl
