#pragma once
// One line of a `quorl replay` capture applied to a terminal buffer.
#include <string>

#include "session/terminal_buffer.h"

namespace quorl::cli {

// A line of the capture that cannot be replayed; the message says why.
struct MalformedLine {
  std::string message;
};

// Applies one JSON-lines object (received or sent bytes, a notice, new display settings, a
// clear) to `buffer`; throws MalformedLine when the line is not one of them.
void replayLine(TerminalBuffer& buffer, const std::string& text);

}  // namespace quorl::cli
