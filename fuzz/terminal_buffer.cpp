// The terminal buffer in every view mode, encoding and newline mode, fed received and sent
// chunks, notices, settings changes, rebuilds and clears in the order the input asks for. After
// every step the rows keep their promises: consecutive ids, found again by id, texts that are
// well-formed UTF-8 from at most 64 KiB of received bytes, hex rows of 1..16 bytes.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "session/terminal_buffer.h"

using namespace quorl;
using namespace quorl::fuzz;

namespace {

DisplaySettings settingsFrom(FuzzInput& input) {
  DisplaySettings s;
  s.viewMode = static_cast<ViewMode>(input.pick(3));
  s.encoding = static_cast<TextEncoding>(input.pick(3));
  s.newlineMode = static_cast<NewlineMode>(input.pick(4));
  s.showTx = input.flag();
  s.maxRows = static_cast<int>(input.pick(40));     // small, so that trimming happens
  s.maxBytes = static_cast<int>(input.byte()) * 8;  // small, so that the history drops records
  return s;
}

// A text row keeps at most kMaxTextRowBytes received bytes; shown, one byte takes at most three
// (U+FFFD for a malformed one, a Windows-1251 letter or sign).
constexpr std::size_t kMaxTextRowDisplayBytes = 3 * TerminalBuffer::kMaxTextRowBytes;

void checkRows(const TerminalBuffer& buffer) {
  const std::size_t count = buffer.rowCount();
  std::int64_t previousId = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const TerminalRow& row = buffer.rowAt(i);
    if (row.id >= 0) {
      check(previousId < 0 || row.id == previousId + 1, "closed row ids not consecutive");
      previousId = row.id;
      const auto index = buffer.indexOfId(row.id);
      check(index && *index == i, "a closed row not found again by its id");
    } else {
      check(i + 1 == count, "an open row before the last place");
    }
    if (const auto* text = row.asText()) {
      check(isUtf8(text->text), "a text row that is not UTF-8");
      check(text->text.size() <= kMaxTextRowDisplayBytes, "a text row past its cap");
    }
    if (const auto* hex = row.asHex())
      check(hex->size >= 1 && hex->size <= HexDumpRow::kWidth, "a hex row of a bad size");
    if (const auto* notice = row.asNotice()) (void)notice->text.size();
    if (const auto* frame = row.asProtocol()) check(isUtf8(frame->frame.summary()), "a frame summary");
  }
  if (const auto open = buffer.pendingRow()) {
    if (const auto* text = open->asText()) {
      check(isUtf8(text->text), "the open row is not UTF-8");
      check(text->text.size() <= kMaxTextRowDisplayBytes, "the open row past its cap");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  std::int64_t tick = 0;
  TerminalBuffer buffer(settingsFrom(input), [&tick] {
    return RowTime(std::chrono::microseconds(1'700'000'000'000'000 + 1000 * ++tick));
  });

  for (int step = 0; step < 64 && !input.empty(); ++step) {
    const auto revision = buffer.revision();
    switch (input.pick(9)) {
      case 0:
        buffer.feed(RowKind::rx, input.chunk());
        break;
      case 1: {
        const bool startNewRow = input.flag();
        buffer.feed(RowKind::tx, input.chunk(), startNewRow);
        break;
      }
      case 2: {
        const auto text = input.chunk();
        // Notices are the program's own texts, always UTF-8.
        if (isUtf8(asText(text))) buffer.addNotice(asText(text));
        break;
      }
      case 3:
        buffer.setSettings(settingsFrom(input));
        break;
      case 4:
        buffer.rebuild();
        break;
      case 5:
        if (input.pick(4) == 0) buffer.clear();
        break;
      case 6: {
        const RowKind kind = input.flag() ? RowKind::tx : RowKind::rx;
        const bool startNewRow = input.flag();
        const auto a = input.chunk();
        const auto b = input.chunk();
        const auto c = input.chunk();
        const std::span<const std::uint8_t> pieces[] = {a, b, c};
        buffer.feedPieces(kind, pieces, startNewRow);
        break;
      }
      case 7:
        (void)buffer.exportText(input.flag());
        check(buffer.revision() == revision, "export changed the revision");
        break;
      default:
        buffer.feed(RowKind::notice, input.chunk());  // not data: ignored
        check(buffer.revision() == revision, "a notice-kind chunk changed the rows");
        break;
    }
    checkRows(buffer);
  }
  check(isUtf8(buffer.exportText(true)), "the export is not UTF-8");
  return 0;
}
