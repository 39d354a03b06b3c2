#pragma once
// The window that asks before a session's tab is closed.
#include <QCoroTask>

class QWidget;

namespace quorl {

class SessionController;

// Completes with true only when the user chose "Да, закрыть"; "Нет", Escape or closing the
// window otherwise completes with false.
QCoro::Task<bool> confirmCloseSession(QWidget* parent, const SessionController& session);

}  // namespace quorl
