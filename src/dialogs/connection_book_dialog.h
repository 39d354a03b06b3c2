#pragma once
// The connection book as a window over the dimmed main window.
#include <QCoroTask>

class QWidget;

namespace quorl {

class AppState;
class SessionController;

// Shows the book; `current` is the active session, or null (then nothing can be recorded).
// Completes when the window closes. Opening an entry closes the window first and then opens the
// entry as a new, active tab that connects at once.
QCoro::Task<> showConnectionBook(QWidget* parent, AppState& app, SessionController* current);

}  // namespace quorl
