// `quorl replay` capture lines read from any text, one line at a time into one buffer, as the
// command reads its file: a line is applied or refused with a MalformedLine; nothing else
// escapes.
#include <string>

#include "fuzz_input.h"
#include "replay_line.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DisplaySettings settings;
  settings.maxRows = 64;       // a replay's rows and history stay small
  settings.maxBytes = 1 << 16;
  TerminalBuffer buffer(settings);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(begin, end - begin));
    begin = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      cli::replayLine(buffer, line);
    } catch (const cli::MalformedLine&) {
      // the command stops here with status 2 naming the line; carry on to reach further lines
    }
  }
  (void)buffer.exportText(false);
  return 0;
}
