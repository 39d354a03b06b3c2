// Capture lines read from any text, one line at a time into one player, as `quorl replay` and a
// recording tab read a file: a line is applied or refused with a MalformedCaptureLine; nothing
// else escapes, and a line that reads is written back to the same line.
#include <string>

#include "fuzz_input.h"
#include "session/capture.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DisplaySettings settings;
  settings.maxRows = 64;       // a replay's rows and history stay small
  settings.maxBytes = 1 << 16;
  CapturePlayer player(settings);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(begin, end - begin));
    begin = end + 1;
    if (isBlankCaptureLine(line)) continue;
    try {
      const CaptureLine read = parseCaptureLine(line);
      const std::string written = formatCaptureLine(read);
      const CaptureLine again = parseCaptureLine(written);
      if (formatCaptureLine(again) != written) __builtin_trap();
      player.apply(read);
    } catch (const MalformedCaptureLine&) {
      // the command and a recording tab name the line and go on to the next
    }
  }
  (void)player.buffer().exportText(true);
  return 0;
}
