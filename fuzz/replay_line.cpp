// Capture lines read from any text, one line at a time into one player, as `quorl replay` and a
// recording tab read a file: a line is applied or refused with a MalformedCaptureLine; nothing
// else escapes, a line that reads is written back to the same line, and it reads (or is
// refused) exactly as the JSON reader alone has it.
#include <string>

#include "fuzz_input.h"
#include "session/capture.h"

using namespace quorl;
using namespace quorl::fuzz;

namespace {

// What a line reads as, or why it is refused.
std::string outcome(const CaptureLine* line, const char* refusal) {
  if (!line) return std::string("refused: ") + refusal;
  std::string text = std::to_string(int(line->action)) + (line->time ? std::to_string(line->time->time_since_epoch().count()) : "-");
  text.append(line->bytes.begin(), line->bytes.end());
  text += (line->newRow ? "|n|" : "|-|") + line->notice + "|" + line->display.toJson().dump() + (line->clear ? "|c" : "|k");
  return text;
}

std::string readAs(const std::string& line, bool jsonOnly) {
  try {
    const CaptureLine read = jsonOnly ? parseCaptureLineAsJson(line) : parseCaptureLine(line);
    return outcome(&read, nullptr);
  } catch (const MalformedCaptureLine& e) {
    return outcome(nullptr, e.what());
  }
}

}  // namespace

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
    if (readAs(line, false) != readAs(line, true)) __builtin_trap();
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
