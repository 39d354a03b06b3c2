#pragma once
// The JSON-lines capture of a session's traffic: what a recording writes, what `quorl replay` and
// a recording tab read. One object per line:
//   {"t": "2026-12-15T18:20:01.123456+03:00", "rx": "41 0D"}   received bytes, exactly as read
//   {"t": …, "tx": "41 54", "newRow": true}   sent bytes; "newRow" (default false) starts a row
//   {"t": …, "notice": "text"}                a notice row
//   {"t": …, "display": {…}}                  new display settings (may rebuild the rows)
//   {"t": …, "clear": true}                   forget everything
// "t" is optional (older captures have none): the local time of the line with microseconds and
// the offset from UTC ("Z" is read as +00:00); for received bytes, when they arrived. Blank lines
// carry nothing.
//
// Pure library code: no Qt, no I/O.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/view_settings.h"
#include "session/terminal_buffer.h"

namespace quorl {

// The longest line a reader of captures takes (16 MiB without a line break): longer ones are
// not capture lines, and reading stops there rather than holding an endless line.
inline constexpr std::size_t kMaxCaptureLineBytes = 16 * 1024 * 1024;

// Cuts a capture read in blocks into its lines (without their breaks), holding no more than
// kMaxCaptureLineBytes of a line begun in an earlier block.
class CaptureLineSplitter {
 public:
  enum class Fed { more, stopped, tooLong };

  // Hands each line that `block` completes to `take`, which answers whether to go on. `tooLong`
  // when a line grows past the limit; nothing after it is taken then, nor after `take` answered
  // false.
  template <class Take>
  Fed feed(std::string_view block, Take&& take) {
    while (!block.empty()) {
      const std::size_t end = block.find('\n');
      const std::string_view piece = block.substr(0, end);
      if (_pending.size() + piece.size() > kMaxCaptureLineBytes) return Fed::tooLong;
      if (end == std::string_view::npos) {
        _pending.append(piece);
        break;
      }
      block.remove_prefix(end + 1);
      if (_pending.empty()) {
        if (!take(piece)) return Fed::stopped;
      } else {
        _pending.append(piece);
        const bool more = take(std::string_view(_pending));
        _pending.clear();
        if (!more) return Fed::stopped;
      }
    }
    return Fed::more;
  }
  // The last line, when the capture ends without a break.
  template <class Take>
  void finish(Take&& take) {
    if (_pending.empty()) return;
    take(std::string_view(_pending));
    _pending.clear();
  }
 private:
  std::string _pending;
};

// A line that is not one of the capture's objects; `what()` says why (Russian, for the CLI and
// for the "line N: …" message of a recording tab).
class MalformedCaptureLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CaptureLine {
  enum class Action { rx, tx, notice, display, clear };

  Action action = Action::rx;
  std::optional<RowTime> time;     // "t"
  std::vector<std::uint8_t> bytes;  // rx, tx
  bool newRow = false;              // tx
  std::string notice;               // notice
  DisplaySettings display;          // display
  bool clear = true;                // clear: false changes nothing

  static CaptureLine received(RowTime time, std::vector<std::uint8_t> bytes);
  static CaptureLine sent(RowTime time, std::vector<std::uint8_t> bytes, bool newRow);
  static CaptureLine noticeLine(RowTime time, std::string text);
  static CaptureLine displayLine(RowTime time, DisplaySettings settings);
};

// True for an empty line or one of blanks, tabs and a CR only.
bool isBlankCaptureLine(std::string_view text);
// Reads one non-blank line; throws MalformedCaptureLine. A line in one of the forms the recorder
// writes is read by readWrittenCaptureLine, any other by parseCaptureLineAsJson: the same line
// gives the same result, or the same refusal, either way.
CaptureLine parseCaptureLine(std::string_view text);
// The same into `line`, whose storage is reused (a reader of many lines allocates nothing for
// most of them); `line` is unspecified after a refusal.
void parseCaptureLine(std::string_view text, CaptureLine& line);
// Reads a line in exactly one of the forms formatCaptureLine and the recorder write for received
// and sent bytes, notices and clears: keys in the written order without blanks, "t" in the written
// form or left out, the hex as pairs of digits one blank apart, a notice with JSON's escapes
// (\uXXXX and surrogate pairs too) in valid UTF-8. False for anything else (display lines, other
// spacing or order, a malformed value), which parseCaptureLineAsJson then reads or refuses.
bool readWrittenCaptureLine(std::string_view text, CaptureLine& line);
// Reads any line as a JSON object; throws MalformedCaptureLine.
CaptureLine parseCaptureLineAsJson(std::string_view text);
// One line of JSON, without the line break; "t" first when the line has a time.
std::string formatCaptureLine(const CaptureLine& line);

// "2026-12-15T18:20:01.123456+03:00": local time of this machine at that moment.
std::string formatCaptureTime(RowTime time);
// The inverse of formatCaptureTime for any offset (or "Z"); none when `text` is not that form.
std::optional<RowTime> parseCaptureTime(std::string_view text);

// Plays capture lines into a buffer of its own whose rows carry the times the lines recorded. A
// line without a time takes the previous line's time (the time of the player's creation before
// the first one).
class CapturePlayer {
 public:
  // Received bytes gathered before they are fed together.
  static constexpr std::size_t kGatherBytes = 64 * 1024;

  explicit CapturePlayer(DisplaySettings settings = {});
  CapturePlayer(const CapturePlayer&) = delete;
  CapturePlayer& operator=(const CapturePlayer&) = delete;

  // Feeds what was gathered, then the line.
  void apply(const CaptureLine& line);
  // Keeps the bytes of a received line to feed them with those of the received lines after it,
  // each with its own time, in one call: the same rows as apply(), for a fraction of the cost of
  // many small chunks, but kept in the buffer's history as fewer, larger records that also hold
  // the lines' times. Any other line goes through apply().
  void gather(const CaptureLine& line);
  // Feeds what was gathered; the buffer shows every line applied or gathered afterwards.
  void flush();
  TerminalBuffer& buffer() { return _buffer; }
  const TerminalBuffer& buffer() const { return _buffer; }
  // The time of the last line applied.
  RowTime lastTime() const { return _now; }

 private:
  RowTime _now;
  TerminalBuffer _buffer;
  // Received bytes gathered and not yet fed, and the pieces of the lines they came from.
  std::vector<std::uint8_t> _gathered;
  std::vector<TerminalBuffer::TimedPiece> _pieces;
};

}  // namespace quorl
