#pragma once
// For the start-up benchmark: with QUORL_REPORT_FIRST_FRAME set, prints
// "first-frame monotonic-ns=N" on stdout once the window's first frame is on screen (drawn and
// the display server caught up), N being CLOCK_MONOTONIC then, so that the launcher can subtract
// the moment it started the process. Does nothing without the variable.
class QWidget;

namespace quorl {

void reportFirstFrameIfAsked(QWidget* window);
// Returns once the display server has handled every drawing request sent so far, without running
// the event loop.
void roundTripToDisplayServer();

}  // namespace quorl
