#pragma once
// For finding where start-up time goes: with QUORL_STARTUP_TRACE set, each mark prints
// "start-up +T ms (+D ms) WHAT" on stderr, T counted from the process's start (as the kernel
// recorded it) and D from the previous mark. Does nothing without the variable.
class QWidget;

namespace quorl {

void startupMark(const char* what);
// Marks "first frame on screen" once the window's first frame is drawn (with the variable set).
void traceFirstFrame(QWidget* window);

}  // namespace quorl
