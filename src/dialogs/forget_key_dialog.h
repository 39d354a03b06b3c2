#pragma once
// The window that asks before the trusted host key of an SSH gateway is forgotten.
#include <QCoroTask>
#include <QString>

class QWidget;

namespace quorl {

struct HostKeyRefusal;

// Completes with true only when the user chose "Забыть"; "Отмена", Escape or closing the window
// otherwise completes with false.
QCoro::Task<bool> confirmForgetHostKey(QWidget* parent, const QString& gateway, const HostKeyRefusal& refusal);

}  // namespace quorl
