// The rows as records over the bytes of the raw history: decoded when asked for, by the settings
// in force; bytes held in blocks that are let go from the front once no row or record needs them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "protocol/dav_lens.h"
#include "protocol/dav_vocabulary.h"
#include "session/terminal_buffer.h"

namespace quorl {
namespace {

constexpr std::uint64_t kBlock = 64 * 1024;

std::vector<std::uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

DisplaySettings settingsWith(NewlineMode mode, ViewMode view = ViewMode::text) {
  DisplaySettings s;
  s.newlineMode = mode;
  s.viewMode = view;
  return s;
}

// Line `n` of a console: its number, then filler, so that every line differs (93..121 bytes).
std::string line(std::size_t n) {
  std::string text = "line " + std::to_string(n) + " ";
  while (text.size() < 93 + n % 29) text += char('a' + (text.size() + n) % 26);
  return text;
}

// A GET reply to UPTIME with its id and seconds: 17 bytes.
std::vector<std::uint8_t> uptimeReply(std::uint32_t id) {
  const std::uint32_t seconds = 3600 + id;
  std::vector<std::uint8_t> frame = {0x7E, 0x02, 0x00, std::uint8_t(id >> 24), std::uint8_t(id >> 16),
                                     std::uint8_t(id >> 8), std::uint8_t(id), 0x00, 0x06, 0xFE, 0xFF,
                                     std::uint8_t(seconds >> 24), std::uint8_t(seconds >> 16),
                                     std::uint8_t(seconds >> 8), std::uint8_t(seconds)};
  const std::uint16_t crc = Dav::crc16(std::span(frame).subspan(1));
  frame.push_back(std::uint8_t(crc >> 8));
  frame.push_back(std::uint8_t(crc));
  return frame;
}

// A row read before a settings change is not what the same place shows after it: the rows are
// decoded again from their bytes by the new encoding, and so is the export.
TEST(TerminalBufferRecords, RowsAreDecodedByTheSettingsInForce) {
  DisplaySettings s = settingsWith(NewlineMode::lf);
  s.encoding = TextEncoding::cp1251;
  TerminalBuffer buffer(s);
  buffer.feed(RowKind::rx, Bytes::parseHexInput("CF F0 E8 E2 E5 F2 0A D0 9F 0D 0A"));  // "Привет" in cp1251, "П" in UTF-8
  ASSERT_EQ(buffer.rowCount(), 2u);
  EXPECT_EQ(buffer.rowAt(0).asText()->text, "Привет");
  EXPECT_EQ(buffer.rowAt(1).asText()->text, "Рџ") << "D0 9F in cp1251; the CR dropped";
  const std::string sixBad = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  s.encoding = TextEncoding::utf8;
  buffer.setSettings(s);
  ASSERT_EQ(buffer.rowCount(), 2u);
  EXPECT_EQ(buffer.rowAt(0).asText()->text, sixBad);
  EXPECT_EQ(buffer.rowAt(1).asText()->text, "П");
  s.newlineMode = NewlineMode::crlf;
  buffer.setSettings(s);
  ASSERT_EQ(buffer.rowCount(), 1u) << "only CR LF ends a row now";
  EXPECT_EQ(buffer.rowAt(0).asText()->text, sixBad + "·П");
  EXPECT_EQ(buffer.exportText(false), sixBad + "·П\n");
}

// Lines fed in chunks that do not line up with the stores' blocks: rows that straddle a block
// boundary read whole; with the byte dropped inside each row (CR in mode lf) left out. Trimming
// the rows and the history lets the oldest blocks go while every row held still reads right,
// and a rebuild replays the history that is left.
TEST(TerminalBufferRecords, RowsAcrossBlockBoundariesReadWholeWhileTheFrontIsLetGo) {
  DisplaySettings s = settingsWith(NewlineMode::lf);
  s.maxRows = 3000;
  s.maxBytes = 200'000;
  TerminalBuffer buffer(s);
  std::vector<std::uint8_t> stream;
  const std::size_t lines = 12'000;  // about 1.3 MB: twenty blocks
  for (std::size_t n = 0; n < lines; ++n) {
    const std::string text = line(n);
    stream.insert(stream.end(), text.begin(), text.begin() + 40);
    stream.push_back('\r');  // dropped inside the line
    stream.insert(stream.end(), text.begin() + 40, text.end());
    stream.push_back('\r');
    stream.push_back('\n');
  }
  for (std::size_t at = 0; at < stream.size(); at += 4093) {
    buffer.feed(RowKind::rx, std::span(stream).subspan(at, std::min<std::size_t>(4093, stream.size() - at)));
  }
  const auto checkRows = [&](const char* when) {
    const std::size_t firstLine = lines - buffer.rowCount();  // the newest rows are held
    for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
      const TerminalRow& row = buffer.rowAt(i);
      ASSERT_EQ(row.asText()->text, line(firstLine + i)) << when << ", row " << i;
      EXPECT_TRUE(row.asText()->complete);
    }
  };
  ASSERT_LE(buffer.rowCount(), 3000u);
  ASSERT_GE(buffer.rowCount(), 1000u) << "rows within 200,000 bytes";
  checkRows("fed");
  // Held: the history's 200,000 bytes and the rows' bytes, in whole blocks; not the 1.3 MB fed.
  EXPECT_LE(buffer.storeBytes(), 200'000 + 2 * kBlock);
  EXPECT_GT(buffer.rowBytes(), 0u);
  std::string exported;
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) exported += buffer.rowAt(i).asText()->text + "\n";
  EXPECT_EQ(buffer.exportText(false), exported);

  buffer.rebuild();
  ASSERT_GT(buffer.rowCount(), 1000u) << "the history held replays";
  // The first record may begin inside a line: its rest is the first row; the others are whole.
  const std::size_t whole = lines - (buffer.rowCount() - 1);
  for (std::size_t i = 1; i < buffer.rowCount(); ++i) ASSERT_EQ(buffer.rowAt(i).asText()->text, line(whole + i - 1));
  EXPECT_LE(buffer.storeBytes(), 200'000 + 2 * kBlock);
}

// Frame rows outlive the history records their bytes came in (here the history also weighs the
// arrival times of many pieces, so it lets go sooner than the rows): their bytes stay held and
// they read as the lens gave them, over block boundaries too.
TEST(TerminalBufferRecords, FrameRowsReadRightAfterTheirRecordsLeftTheHistory) {
  DisplaySettings s = settingsWith(NewlineMode::any, ViewMode::protocol);
  s.maxBytes = 100'000;
  TerminalBuffer buffer(s);
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t id = 1; id <= 9000; ++id) frames.push_back(uptimeReply(id));
  std::vector<std::uint8_t> junk = {0x01, 0x02, 0x03};
  std::vector<TerminalBuffer::TimedPiece> pieces;
  RowTime time{};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    time += std::chrono::microseconds(10);
    pieces.push_back({frames[i], time});
    if (i % 1000 == 999) {
      pieces.push_back({junk, time});
      buffer.feedTimed(RowKind::rx, pieces);
      pieces.clear();
    }
  }
  ASSERT_GT(buffer.rowCount(), 100'000u / 2 / 17) << "rows within 100,000 bytes";
  // Every byte fed: 9000 frames and 9 runs of junk; history weighs 16 bytes more per piece.
  const std::uint64_t fed = 9000 * 17 + 9 * 3;
  EXPECT_EQ(buffer.rxBytes(), fed);
  EXPECT_LT(buffer.historyBytes() * 17 / 33, buffer.rowBytes()) << "rows older than the history are held";

  DavLens lens(false);
  std::vector<ProtocolFrame> expected;
  for (std::uint32_t id = 1; id <= 9000; ++id) {
    for (ProtocolFrame& f : lens.feed(frames[id - 1])) expected.push_back(std::move(f));
    if (id % 1000 == 0) {
      for (ProtocolFrame& f : lens.feed(junk)) expected.push_back(std::move(f));
    }
  }
  ASSERT_EQ(expected.size(), 9009u);
  const std::size_t first = expected.size() - buffer.rowCount();
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
    const ProtocolFrame& want = expected[first + i];
    const ProtocolFrame& got = buffer.rowAt(i).asProtocol()->frame;
    ASSERT_EQ(got.bytes(), want.bytes()) << "row " << i;
    EXPECT_EQ(got.summary(), want.summary());
    EXPECT_EQ(got.detail(), want.detail());
    EXPECT_EQ(got.segments(), want.segments());
    EXPECT_EQ(got.crcOk(), want.crcOk());
    EXPECT_EQ(got.problem(), want.problem());
  }
  EXPECT_LE(buffer.storeBytes(), 100'000 + 2 * kBlock);
}

// What nothing shows still lets its bytes go: hidden sends, and a line padded with CR bytes that
// mode lf drops (a line spanning more than twice the limits is cut, and a row whose bytes lie
// that far back goes).
TEST(TerminalBufferRecords, HiddenSendsAndDroppedBytesDoNotPileUp) {
  DisplaySettings s = settingsWith(NewlineMode::lf);
  s.maxBytes = 100'000;
  s.showTx = false;
  TerminalBuffer buffer(s);
  buffer.feed(RowKind::rx, ascii("first\n"));
  const std::vector<std::uint8_t> sent(10'000, 'x');
  for (int i = 0; i < 300; ++i) buffer.feed(RowKind::tx, sent, true);
  EXPECT_EQ(buffer.txBytes(), 3'000'000u);
  EXPECT_LE(buffer.storeBytes(), 100'000 + 3 * kBlock);
  ASSERT_EQ(buffer.rowCount(), 1u);
  EXPECT_EQ(buffer.rowAt(0).asText()->text, "first");

  buffer.feed(RowKind::rx, ascii("open"));
  const std::vector<std::uint8_t> crs(10'000, '\r');
  for (int i = 0; i < 300; ++i) buffer.feed(RowKind::rx, crs);
  buffer.feed(RowKind::rx, ascii("end\n"));
  EXPECT_LE(buffer.storeBytes(), 2 * (100'000 + TerminalBuffer::kMaxTextRowBytes) + 2 * 20'000 + 3 * kBlock);
  // The open line was cut when its bytes spanned that much, and went with the bytes it points to.
  EXPECT_EQ(buffer.exportText(false), "end\n");
}

// A line far longer than a row and a block, with CR bytes dropped inside and two-byte characters
// where the rows are cut: the rows join to the line, each within the row limit, no character split.
TEST(TerminalBufferRecords, AVeryLongLineAcrossBlocksJoinsBackWhole) {
  TerminalBuffer buffer(settingsWith(NewlineMode::lf));
  std::vector<std::uint8_t> bytes;
  std::string expected;
  for (std::size_t i = 0; i < 150'000; ++i) {
    if (i % 3 == 0) {
      bytes.insert(bytes.end(), {0xD0, 0x96});  // Ж
      expected += "Ж";
    } else {
      bytes.push_back(std::uint8_t('a' + i % 26));
      expected += char('a' + i % 26);
    }
    if (i % 1000 == 0) bytes.push_back('\r');
  }
  bytes.push_back('\n');
  for (std::size_t at = 0; at < bytes.size(); at += 50'000) {
    buffer.feed(RowKind::rx, std::span(bytes).subspan(at, std::min<std::size_t>(50'000, bytes.size() - at)));
  }
  std::string joined;
  ASSERT_GE(buffer.rowCount(), 3u);
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
    const TextRow* text = buffer.rowAt(i).asText();
    EXPECT_LE(text->text.size(), TerminalBuffer::kMaxTextRowBytes);
    EXPECT_EQ(text->complete, i + 1 == buffer.rowCount());
    EXPECT_EQ(text->text.find("\xEF\xBF\xBD"), std::string::npos) << "row " << i << " split a character";
    joined += text->text;
  }
  EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace quorl
