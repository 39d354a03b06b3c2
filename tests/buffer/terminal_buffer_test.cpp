// TerminalBuffer: rows of every view and newline mode, the open row, notices, trimming, the raw
// history, rebuild, clear, export and the static helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <ctime>
#include <string>
#include <vector>

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "session/terminal_buffer.h"

namespace quorl {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

std::vector<std::uint8_t> hex(std::string_view text) { return Bytes::parseHexInput(text); }
// Copies the bytes as they are, so Cyrillic or accented text in a literal goes in as its UTF-8
// bytes.
std::vector<std::uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

// A clock the test moves by hand; starts at a fixed instant.
struct ManualClock {
  RowTime now = RowTime(microseconds(1'700'000'000'000'000));
  // The returned clock reads this object through its address, so the ManualClock has to outlive
  // the buffer and stay where it is. The tests declare it before the buffer, which destroys it
  // after.
  TerminalBuffer::Clock fn() {
    return [this] { return now; };
  }
  void advance(milliseconds ms) { now += ms; }
};

// Everything but the two given settings keeps its default; the test of the 20001st row counts on
// the default row limit.
DisplaySettings settingsWith(NewlineMode mode, ViewMode view = ViewMode::text) {
  DisplaySettings s;
  s.newlineMode = mode;
  s.viewMode = view;
  return s;
}

const char* kindName(RowKind kind) {
  switch (kind) {
    case RowKind::rx: return "rx";
    case RowKind::tx: return "tx";
    case RowKind::notice: return "notice";
  }
  // Reached just for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind is added without a name here.
  return "?";
}

// One readable line per row: kind, content, and whether a text row was cut or is still open.
std::string describe(const TerminalRow& row) {
  std::string out = kindName(row.kind);
  if (const auto* text = row.asText()) {
    out += " '" + text->text + "'";
    // An open row is also incomplete, so the id is looked at first; in the other order an open row
    // would be described as cut.
    if (row.id < 0) out += " open";
    else if (!text->complete) out += " cut";
  } else if (const auto* notice = row.asNotice()) {
    out += " '" + notice->text + "'";
  } else if (const auto* h = row.asHex()) {
    out += " @" + Bytes::offset(h->offset) + " " + Bytes::toHexString(h->bytes());
    // A hex row cut short by a notice or a change of direction gets no mark of its own: it reads
    // like a full row with fewer bytes.
    if (row.id < 0) out += " open";
  } else if (const auto* p = row.asProtocol()) {
    // Just the summary goes into the description. Tests that care about a frame's bytes compare
    // them separately.
    out += " " + p->frame.summary();
  }
  return out;
}

// Builds strings rather than keeping references to rows, so a list taken earlier can still be
// compared after the buffer has changed. The open row, if there is one, comes last.
std::vector<std::string> rowsOf(const TerminalBuffer& buffer) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) out.push_back(describe(buffer.rowAt(i)));
  return out;
}

// ---- newline modes: a table of received chunks and the rows they give ----

struct TextCase {
  // Becomes part of the generated test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  NewlineMode mode;
  std::vector<const char*> chunks;  // hex, each fed as one received chunk
  std::vector<std::string> rows;
};

// In mode any a CR ends the row at once and an LF right after it belongs to the same break: 41 0D
// 0A 42 0A 0D 43 gives A, B, an empty row for the CR that follows the LF, and C still open. In
// mode crlf a CR waits for the next byte: of three CRs before an LF the first two become dots and
// the third pairs with the LF. In modes lf and cr the other break byte is dropped, so a trailing
// CR in mode lf opens no visible row.
const std::vector<TextCase> kTextCases = {
    {"any_cr_lf_crlf_and_cr_after_lf", NewlineMode::any, {"41 0D 0A 42 0A 0D 43"},
     {"rx 'A'", "rx 'B'", "rx ''", "rx 'C' open"}},
    {"any_crlf_split_across_chunks", NewlineMode::any, {"41 0D", "0A 42"},
     {"rx 'A'", "rx 'B' open"}},
    {"any_cr_cr_gives_empty_row", NewlineMode::any, {"41 0D 0D 42 0D"},
     {"rx 'A'", "rx ''", "rx 'B'"}},
    {"any_lf_lf_gives_empty_row", NewlineMode::any, {"0A 0A"}, {"rx ''", "rx ''"}},
    {"crlf_lone_cr_kept_before_pair", NewlineMode::crlf, {"41 0D 0D 0A"}, {"rx 'A·'"}},
    {"crlf_lone_lf_stays_in_row", NewlineMode::crlf, {"41 0A 42"}, {"rx 'A·B' open"}},
    {"crlf_split_across_chunks", NewlineMode::crlf, {"41 0D", "0A 42"},
     {"rx 'A'", "rx 'B' open"}},
    {"crlf_cr_then_text", NewlineMode::crlf, {"41 0D 42 0D 0A"}, {"rx 'A·B'"}},
    {"crlf_three_crs_then_lf", NewlineMode::crlf, {"0D", "0D", "0D", "0A"}, {"rx '··'"}},
    {"crlf_waiting_cr_not_shown_in_open_row", NewlineMode::crlf, {"41 42 0D"},
     {"rx 'AB' open"}},
    {"lf_drops_cr", NewlineMode::lf, {"41 0D 0A 0D 42 0A 0D"}, {"rx 'A'", "rx 'B'"}},
    {"cr_drops_lf", NewlineMode::cr, {"41 0A 0D 0A 42 0D 0A 43"},
     {"rx 'A'", "rx 'B'", "rx 'C' open"}},
    {"utf8_character_split_across_chunks", NewlineMode::any, {"D0", "9F D1 80 0A"},
     {"rx 'Пр'"}},
    {"controls_shown_as_dots", NewlineMode::any, {"1B 5B 41 09 7A 0A"}, {"rx '·[A\tz'"}},
};

// GoogleTest picks this overload up by argument lookup and prints the case's name in a failure
// instead of a dump of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class NewlineModes : public testing::TestWithParam<TextCase> {};

TEST_P(NewlineModes, GiveTheExpectedRows) {
  const TextCase& c = GetParam();
  TerminalBuffer buffer(settingsWith(c.mode));
  // One feed per chunk keeps the splits of the table, such as a CR ending one chunk and its LF
  // beginning the next.
  for (const char* chunk : c.chunks) buffer.feed(RowKind::rx, hex(chunk));
  EXPECT_EQ(rowsOf(buffer), c.rows);
}

// The same bytes cut into two chunks at every position, and fed one byte at a time, give the
// same rows as one chunk.
TEST_P(NewlineModes, SameRowsWhateverTheChunking) {
  const TextCase& c = GetParam();
  std::vector<std::uint8_t> all;
  for (const char* chunk : c.chunks) {
    auto b = hex(chunk);
    all.insert(all.end(), b.begin(), b.end());
  }
  // The range includes 0 and the full size, so an empty chunk also comes before and after the
  // whole stream and must leave the rows as they are.
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    TerminalBuffer buffer(settingsWith(c.mode));
    buffer.feed(RowKind::rx, std::span(all).first(cut));
    buffer.feed(RowKind::rx, std::span(all).subspan(cut));
    EXPECT_EQ(rowsOf(buffer), c.rows) << "cut at byte " << cut;
  }
  TerminalBuffer buffer(settingsWith(c.mode));
  // The span points at the loop's own copy of the byte, which is valid just for this call.
  for (std::uint8_t b : all) buffer.feed(RowKind::rx, std::span(&b, 1));
  EXPECT_EQ(rowsOf(buffer), c.rows) << "one byte at a time";
}

// The last argument names each test after its case rather than by its index, so a failing or
// filtered test can be found in the table.
INSTANTIATE_TEST_SUITE_P(TerminalBuffer, NewlineModes, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A longer stream of every kind of break and of multi-byte text, in each newline mode and each
// encoding, split at every byte: the rows are those of one chunk.
TEST(TerminalBufferText, EverySplitOfAMixedStreamGivesTheSameRows) {
  // Holds a CR LF, a lone CR before a CR LF, a lone LF, an LF followed by a CR, and a two-byte
  // lead, C3, whose second byte never comes because a break follows. The cuts therefore also fall
  // inside characters and between the halves of a break.
  const auto stream = hex(
      "D0 9F D1 80 D0 B8 0D 0A 41 0D 0D 0A 0A 42 C3 0D 43 E2 82 AC 0A 0D 1B 5B 44 0D 0A 0D 45");
  for (NewlineMode mode : enumValues<NewlineMode>()) {
    for (TextEncoding encoding : enumValues<TextEncoding>()) {
      DisplaySettings s = settingsWith(mode);
      s.encoding = encoding;
      TerminalBuffer whole(s);
      whole.feed(RowKind::rx, stream);
      // The expected rows come from the buffer itself, so this test shows that chunking makes no
      // difference, not that the rows are right; the table of newline cases covers that.
      const auto expected = rowsOf(whole);
      for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        TerminalBuffer split(s);
        split.feed(RowKind::rx, std::span(stream).first(cut));
        split.feed(RowKind::rx, std::span(stream).subspan(cut));
        ASSERT_EQ(rowsOf(split), expected) << "mode " << enumName(mode) << ", encoding "
                                           << enumName(encoding) << ", cut at " << cut;
      }
    }
  }
}

// Lines of every length from 0 to 50 bytes, so that a break falls at every place of a 16- and a
// 32-byte step of the scan for breaks, and the stream cut in two at every byte, so that a chunk
// ends at every distance from a break: the rows are the lines as a plain split gives them.
TEST(TerminalBufferText, BreaksAtEveryPlaceOfALongChunkEndTheirRows) {
  struct Mode {
    NewlineMode mode;
    const char* breakBytes;  // after each line; CR LF also in mode any, where it is one break
    const char* breakName;
  };
  // Each pair is a mode with a break that ends rows in it. LF and CR LF give equal rows in mode lf
  // because the CR is dropped, and a cut inside CR LF in mode any must not add an empty row.
  for (const Mode& m : {Mode{NewlineMode::any, "\n", "LF"}, Mode{NewlineMode::any, "\r", "CR"},
                        Mode{NewlineMode::any, "\r\n", "CR LF"}, Mode{NewlineMode::lf, "\n", "LF"},
                        Mode{NewlineMode::lf, "\r\n", "CR LF"}, Mode{NewlineMode::cr, "\r", "CR"},
                        Mode{NewlineMode::crlf, "\r\n", "CR LF"}}) {
    std::string stream;
    std::vector<std::string> expected;
    for (int length = 0; length <= 50; ++length) {
      std::string line;
      // The first letter moves on with the length, so neighbouring lines differ in every column,
      // and a row that took a byte from the next line would not match.
      for (int i = 0; i < length; ++i) line += char('a' + (length + i) % 26);
      stream += line + m.breakBytes;
      // No row is expected to be open or cut: each line has its break, and length 0 gives an empty
      // row.
      expected.push_back("rx '" + line + "'");
    }
    const auto bytes = ascii(stream);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      TerminalBuffer buffer(settingsWith(m.mode));
      buffer.feed(RowKind::rx, std::span(bytes).first(cut));
      buffer.feed(RowKind::rx, std::span(bytes).subspan(cut));
      ASSERT_EQ(rowsOf(buffer), expected) << "mode " << enumName(m.mode) << ", breaks " << m.breakName
                                          << ", cut at " << cut;
    }
  }
}

// The open row is decoded piecewise as it grows (a long line is not decoded again from its start
// at every repaint). Looking at it after every byte must not change any row: each step gives the
// rows of the same bytes fed at once and never looked at.
TEST(TerminalBufferText, LookingAtTheOpenRowAfterEveryByteChangesNothing) {
  // Mixes whole characters of two, three and four bytes with sequences broken off early, stray
  // continuation bytes and encoded surrogates. Piecewise decoding has to replace the broken ones
  // exactly as one pass over the row does.
  const auto stream = hex(
      "D0 9F E2 82 AC F0 9F 98 80 C3 41 E2 82 F0 9F 98 E2 80 80 80 80 80 ED A0 80 ED B0 80 "
      "1B 41 0D 0A C3 A9 0D F0 9F 98 80");
  for (TextEncoding encoding : enumValues<TextEncoding>()) {
    // Mode crlf makes the lone CR after C3 A9 wait for its next byte, so the rows are also looked
    // at while a byte is held back.
    DisplaySettings s = settingsWith(NewlineMode::crlf);
    s.encoding = encoding;
    TerminalBuffer watched(s);
    for (std::size_t n = 1; n <= stream.size(); ++n) {
      // The watched buffer gets one byte per round and its rows are read in each round, which
      // makes it extend the text decoded so far. The fresh one gets the same n bytes at once and
      // is read just for the comparison.
      watched.feed(RowKind::rx, std::span(stream).subspan(n - 1, 1));
      TerminalBuffer fresh(s);
      fresh.feed(RowKind::rx, std::span(stream).first(n));
      ASSERT_EQ(rowsOf(watched), rowsOf(fresh)) << enumName(encoding) << ", after " << n << " bytes";
    }
  }
}

TEST(TerminalBufferText, EncodingDecidesTheText) {
  struct Case {
    TextEncoding encoding;
    const char* bytes;
    std::string text;
  };
  // In UTF-8 the C3 has no second byte before the LF, so it turns into one replacement character.
  // In ASCII 00, 7F and both bytes of C3 A9 become a dot each while the tab stays. In cp1251 the
  // byte 98 has no character and is shown as a dot.
  const Case cases[] = {
      {TextEncoding::utf8, "D0 96 C3 0A", "Ж\uFFFD"},
      {TextEncoding::ascii, "41 00 09 7F C3 A9 0A", "A·\t···"},
      {TextEncoding::cp1251, "C0 E0 A8 98 0A", "АаЁ·"},
  };
  for (const Case& c : cases) {
    DisplaySettings s;
    s.encoding = c.encoding;
    TerminalBuffer buffer(s);
    buffer.feed(RowKind::rx, hex(c.bytes));
    ASSERT_EQ(buffer.rowCount(), 1u);
    EXPECT_EQ(buffer.rowAt(0).asText()->text, c.text) << enumName(c.encoding);
  }
}

// ---- directions, sends, notices ----

TEST(TerminalBufferText, ASendCutsTheReceivedLineAndStartsItsOwnRow) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any));
  buffer.feed(RowKind::rx, ascii("abc"));
  // The send closes the received row, which never got its break and so reads as cut. Its own CR LF
  // then ends the sent row, and nothing stays open.
  buffer.feed(RowKind::tx, ascii("x\r\n"), /*startNewRow=*/true);
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"rx 'abc' cut", "tx 'x'"}));
  EXPECT_EQ(buffer.exportText(false), "abc\n>> x\n");
}

// In mode crlf the CR after "ok" is held back for an LF. The send cuts the row and drops that CR,
// so the LF arriving later pairs with nothing and is shown as a dot at the start of the next
// received row.
TEST(TerminalBufferText, ADirectionChangeCutsTheOpenRowAndForgetsAWaitingCr) {
  TerminalBuffer buffer(settingsWith(NewlineMode::crlf));
  buffer.feed(RowKind::rx, ascii("ok\r"));
  buffer.feed(RowKind::tx, ascii("AT"));
  buffer.feed(RowKind::rx, ascii("\nnext"));
  EXPECT_EQ(rowsOf(buffer),
            (std::vector<std::string>{"rx 'ok' cut", "tx 'AT' cut", "rx '·next' open"}));
}

// Asking for a new row closes what is open. After "a" and its CR LF nothing is, so the second send
// follows directly with no empty row between.
TEST(TerminalBufferText, StartNewRowWithoutOpenBytesAddsNoEmptyRow) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any));
  buffer.feed(RowKind::tx, ascii("a\r\n"), true);
  buffer.feed(RowKind::tx, ascii("b\r\n"), true);
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"tx 'a'", "tx 'b'"}));
}

// The two halves of "hello" become two rows and are not joined again after the notice. The export
// ends the cut row and the open one with a line break as well.
TEST(TerminalBufferText, ANoticeCutsTheReceivedLine) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any));
  buffer.feed(RowKind::rx, ascii("hel"));
  buffer.addNotice("Подключено");
  buffer.feed(RowKind::rx, ascii("lo"));
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"rx 'hel' cut", "notice 'Подключено'",
                                                      "rx 'lo' open"}));
  EXPECT_EQ(buffer.exportText(false), "hel\n--- Подключено\nlo\n");
}

TEST(TerminalBufferText, OpenRowIsAPreviewThatStaysOpen) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any));
  EXPECT_EQ(buffer.rowCount(), 0u);
  EXPECT_FALSE(buffer.pendingRow());
  buffer.feed(RowKind::rx, ascii("ab"));
  ASSERT_EQ(buffer.rowCount(), 1u);
  // While open, the row has the id -1 and takes its real number when it closes, here 0. Code that
  // remembers rows by id cannot use the preview's.
  EXPECT_EQ(buffer.rowAt(0).id, -1);
  EXPECT_EQ(buffer.pendingRow()->asText()->text, "ab");
  buffer.feed(RowKind::rx, ascii("c\n"));
  ASSERT_EQ(buffer.rowCount(), 1u);
  EXPECT_EQ(describe(buffer.rowAt(0)), "rx 'abc'");
  EXPECT_EQ(buffer.rowAt(0).id, 0);
  EXPECT_FALSE(buffer.pendingRow());
  // An index past the last row throws rather than returning some row, so callers check rowCount
  // first.
  EXPECT_THROW(buffer.rowAt(1), std::out_of_range);
}

// ---- row times ----

// A row's time is the arrival time of its first byte, in every view, whatever closes the row
// and whenever it is looked at. Each step happens at a moment (ms after the start); the rows
// are then checked with their times, also a second later, after a rebuild and after switching
// to another view and back.
struct TimeStep {
  enum Op { rx, tx, notice } op;
  // Counted from the start of the case, not from the step before: steps at 0, 10 and 20 lie 10 ms
  // apart.
  int ms;
  const char* bytes;  // hex; the notice's text for a notice
};

struct TimeCase {
  const char* name;
  ViewMode view;
  NewlineMode mode;
  std::vector<TimeStep> steps;
  // With the time in the text, one comparison of strings covers a row's content, its state and its
  // time.
  std::vector<std::string> rows;  // describe(row) and " @" the ms of its time
};

const char* const kFrame = "7E 02 00 00 00 00 01 00 01 FE 95 41";  // GET UPTIME, ID 1

// The time comes from the first byte that belongs to a row, even one that is not shown: in
// lf_row_begun_by_a_dropped_cr the CR arrives at 0 and B at 10, and the row has time 0. The other
// way round, an LF that completes a CR LF belongs to the row before, so B in the case of mode any
// gets 20, not 10. A frame begun at 45 and completed at 70 keeps 45.
const std::vector<TimeCase> kTimeCases = {
    {"open_row_after_a_break_in_its_chunk", ViewMode::text, NewlineMode::any,
     {{TimeStep::rx, 0, "4F 4B 0D 0A 70 72 6F 6D 70 74 3E"}},  // OK CR LF prompt>
     {"rx 'OK' @0", "rx 'prompt>' open @0"}},
    {"open_remainder_closed_by_a_later_break", ViewMode::text, NewlineMode::any,
     {{TimeStep::rx, 0, "61 0A 62"}, {TimeStep::rx, 41000, "63 0A"}},
     {"rx 'a' @0", "rx 'bc' @0"}},
    {"row_begun_by_the_next_chunk", ViewMode::text, NewlineMode::any,
     {{TimeStep::rx, 0, "61 0A"}, {TimeStep::rx, 30, "62"}, {TimeStep::rx, 60, "63 0A 64"}},
     {"rx 'a' @0", "rx 'bc' @30", "rx 'd' open @60"}},
    {"any_lf_completing_a_crlf_belongs_to_the_row_before", ViewMode::text, NewlineMode::any,
     {{TimeStep::rx, 0, "41 0D"}, {TimeStep::rx, 10, "0A"}, {TimeStep::rx, 20, "42"}},
     {"rx 'A' @0", "rx 'B' open @20"}},
    {"crlf_split_across_chunks", ViewMode::text, NewlineMode::crlf,
     {{TimeStep::rx, 0, "41 0D"}, {TimeStep::rx, 10, "0A 42"}},
     {"rx 'A' @0", "rx 'B' open @10"}},
    {"crlf_empty_row_takes_its_cr", ViewMode::text, NewlineMode::crlf,
     {{TimeStep::rx, 0, "41 0D 0A 0D"}, {TimeStep::rx, 10, "0A"}},
     {"rx 'A' @0", "rx '' @0"}},
    {"lf_row_begun_by_a_dropped_cr", ViewMode::text, NewlineMode::lf,
     {{TimeStep::rx, 0, "41 0A 0D"}, {TimeStep::rx, 10, "42 0A"}},
     {"rx 'A' @0", "rx 'B' @0"}},
    {"a_send_closes_the_open_row", ViewMode::text, NewlineMode::any,
     {{TimeStep::rx, 0, "61 0A 62 63"}, {TimeStep::tx, 30, "78 0D 0A 79"}},
     {"rx 'a' @0", "rx 'bc' cut @0", "tx 'x' @30", "tx 'y' open @30"}},
    {"a_notice_closes_the_open_row", ViewMode::text, NewlineMode::any,
     {{TimeStep::rx, 0, "0A 68 65 6C"}, {TimeStep::notice, 40, "n"}, {TimeStep::rx, 80, "6C 6F"}},
     {"rx '' @0", "rx 'hel' cut @0", "notice 'n' @40", "rx 'lo' open @80"}},
    {"direction_change_closes_the_open_row", ViewMode::text, NewlineMode::any,
     {{TimeStep::rx, 0, "0A 6F 6B"}, {TimeStep::tx, 20, "41 54"}, {TimeStep::rx, 50, "21"}},
     {"rx '' @0", "rx 'ok' cut @0", "tx 'AT' cut @20", "rx '!' open @50"}},
    {"hex_row_begun_inside_a_chunk", ViewMode::hex, NewlineMode::any,
     {{TimeStep::rx, 0, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0D 0D 0A"},
      {TimeStep::rx, 50, "41"}},
     {"rx @00000000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F @0",
      "rx @00000010 0D 0D 0A 41 open @0"}},
    {"hex_row_begun_by_the_next_chunk", ViewMode::hex, NewlineMode::any,
     {{TimeStep::rx, 0, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
      {TimeStep::rx, 10, "10"}, {TimeStep::notice, 90, "n"}},
     {"rx @00000000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F @0",
      "rx @00000010 10 @10", "notice 'n' @90"}},
    {"frame_completed_by_a_later_chunk", ViewMode::protocol, NewlineMode::any,
     {{TimeStep::rx, 0, "AA BB 7E 02 00"}, {TimeStep::rx, 20, "00 00 00 01"},
      {TimeStep::rx, 45, "00 01 FE 95 41 7E 02"}, {TimeStep::rx, 70, "00 00 00 00 01 00 01 FE 95 41"},
      {TimeStep::rx, 90, "7E 02 00 00 00 00 01 00 01 FE 95 41"}},
     {"rx НЕ РАЗОБРАНО @0", "rx GET · 0xFE UPTIME · #00000001 @0",
      "rx GET · 0xFE UPTIME · #00000001 @45", "rx GET · 0xFE UPTIME · #00000001 @90"}},
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class RowTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(RowTimes, AreTheArrivalOfTheFirstByteAndNeverChange) {
  const TimeCase& c = GetParam();
  ManualClock clock;
  const RowTime start = clock.now;
  TerminalBuffer buffer(settingsWith(c.mode, c.view), clock.fn());
  for (const TimeStep& step : c.steps) {
    // Set before the step runs, because a notice is given no time and takes it from the buffer's
    // clock, while the feeds are handed the same moment.
    clock.now = start + milliseconds(step.ms);
    switch (step.op) {
      case TimeStep::rx: buffer.feed(RowKind::rx, hex(step.bytes), clock.now); break;
      case TimeStep::tx: buffer.feed(RowKind::tx, hex(step.bytes), clock.now, true); break;
      case TimeStep::notice: buffer.addNotice(step.bytes); break;
    }
  }
  // Reads the buffer anew on each call, so the same lambda checks the rows right after the feeds,
  // a second later and after each rebuild.
  const auto timedRows = [&] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
      const TerminalRow& row = buffer.rowAt(i);
      out.push_back(describe(row) + " @" +
                    std::to_string(std::chrono::duration_cast<milliseconds>(row.time - start).count()));
    }
    return out;
  };
  EXPECT_EQ(timedRows(), c.rows);
  // The open row is a preview made on request; moving the clock shows that reading it later does
  // not give it the time of the reading.
  clock.advance(milliseconds(1000));  // drawn again, copied, exported later
  EXPECT_EQ(timedRows(), c.rows) << "a second later";
  std::string exported;
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
    const TerminalRow& row = buffer.rowAt(i);
    // The expected export is put together row by row, which ties exportText to exportRow and
    // formatTime: one time in front of each row, also where a frame takes several lines.
    exported += "[" + TerminalBuffer::formatTime(row.time) + "] " + TerminalBuffer::exportRow(row);
  }
  EXPECT_EQ(buffer.exportText(true), exported);
  // The rows are made again from the history, so their times can come just from what the history
  // recorded on arrival.
  buffer.rebuild();
  EXPECT_EQ(timedRows(), c.rows) << "after a rebuild";
  // Any view other than the case's own will do. Changing to it and back makes all rows twice over
  // from the history.
  const ViewMode other = c.view == ViewMode::text ? ViewMode::hex : ViewMode::text;
  buffer.setSettings(settingsWith(c.mode, other));
  buffer.setSettings(settingsWith(c.mode, c.view));
  EXPECT_EQ(timedRows(), c.rows) << "after switching the view away and back";
}

INSTANTIATE_TEST_SUITE_P(TerminalBuffer, RowTimes, testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pieces fed together keep their own times in one record: the rows are those of the pieces fed
// one by one, before and after a rebuild, in every view.
TEST(TerminalBufferTimes, PiecesFedTogetherKeepTheirOwnTimes) {
  const RowTime t0 = RowTime(microseconds(1'700'000'000'000'000));
  const auto a = ascii("one\r");
  const auto b = ascii("\ntw");
  const auto c = ascii("o\nthree 0123456789abcdef");
  // The CR LF is split between the first two pieces, the word "two" between the second and the
  // last, and an empty piece with a time of its own lies between them. That time must not appear
  // on any row.
  const std::vector<TerminalBuffer::TimedPiece> pieces{
      {a, t0}, {b, t0 + microseconds(250)}, {{}, t0 + microseconds(300)}, {c, t0 + microseconds(900)}};
  for (ViewMode view : enumValues<ViewMode>()) {
    TerminalBuffer together(settingsWith(NewlineMode::crlf, view));
    together.feedTimed(RowKind::rx, pieces);
    TerminalBuffer apart(settingsWith(NewlineMode::crlf, view));
    // Feeding the pieces one by one gives the reference: same bytes, same times, but a separate
    // call for each.
    for (const auto& piece : pieces) apart.feed(RowKind::rx, piece.bytes, piece.time);
    const auto timed = [](const TerminalBuffer& buffer) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
        // The pieces are 250 to 900 microseconds after the start, and times cut to milliseconds
        // would hide a mix-up between them.
        out.push_back(describe(buffer.rowAt(i)) + " @" + TerminalBuffer::formatTimeMicros(buffer.rowAt(i).time));
      }
      return out;
    };
    EXPECT_EQ(timed(together), timed(apart)) << enumName(view);
    EXPECT_EQ(together.historyRecords(), 1u) << "one record for the chunk";
    // After the rebuild the rows come from that single record, so they match just if it kept where
    // each piece began and when it arrived.
    together.rebuild();
    EXPECT_EQ(timed(together), timed(apart)) << enumName(view) << ", rebuilt";
  }
}

// ---- showTx ----

TEST(TerminalBufferText, HiddenSendsAreCountedKeptAndShownWhenSwitchedOn) {
  DisplaySettings s = settingsWith(NewlineMode::any);
  // A hidden send makes no row but is still counted (4 bytes with its CR LF) and put into the
  // history. Switching showTx on rebuilds the rows, and AT appears between the two received lines,
  // where it was sent.
  s.showTx = false;
  TerminalBuffer buffer(s);
  buffer.feed(RowKind::rx, ascii("one\n"));
  buffer.feed(RowKind::tx, ascii("AT\r\n"), true);
  buffer.feed(RowKind::rx, ascii("two\n"));
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"rx 'one'", "rx 'two'"}));
  EXPECT_EQ(buffer.txBytes(), 4u);
  EXPECT_EQ(buffer.rxBytes(), 8u);
  s.showTx = true;
  buffer.setSettings(s);
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"rx 'one'", "tx 'AT'", "rx 'two'"}));
}

// ---- hex view ----

TEST(TerminalBufferHex, RowsOf16BytesWithOffsetsPerDirection) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any, ViewMode::hex));
  std::vector<std::uint8_t> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>(0x30 + i);
  buffer.feed(RowKind::rx, twenty);
  EXPECT_EQ(rowsOf(buffer),
            (std::vector<std::string>{
                "rx @00000000 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F",
                "rx @00000010 40 41 42 43 open"}));
  // Each direction counts its own offsets, so the send starts at 0 and cuts the received row after
  // 4 bytes.
  buffer.feed(RowKind::tx, hex("0D 0A FF"), true);
  EXPECT_EQ(rowsOf(buffer),
            (std::vector<std::string>{
                "rx @00000000 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F",
                "rx @00000010 40 41 42 43", "tx @00000000 0D 0A FF open"}));
  // Received offsets go on from the 20 bytes that came before the send, and 20 is 0x14. The row
  // therefore starts off the 16-byte grid.
  buffer.feed(RowKind::rx, hex("01"));
  EXPECT_EQ(describe(buffer.rowAt(3)), "rx @00000014 01 open");
  // A short row is padded to the width of 16 bytes, so the text column stays aligned. Control
  // bytes and FF are plain full stops here, not the middle dots of the text view.
  EXPECT_EQ(buffer.exportText(false),
            "< 00000000  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F  0123456789:;<=>?\n"
            "< 00000010  40 41 42 43                                      @ABC\n"
            "> 00000000  0D 0A FF                                         ...\n"
            "< 00000014  01                                               .\n");
}

TEST(TerminalBufferHex, SplitAtEveryByteGivesTheSameRows) {
  // 53 bytes make three full rows and an open one of 5, so the cuts fall inside rows, on their
  // boundaries and in the open rest.
  std::vector<std::uint8_t> stream(53);
  // The product wraps at 256, but since 7 is odd, no two of the 53 bytes are equal and a lost or
  // swapped byte shows.
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 7);
  TerminalBuffer whole(settingsWith(NewlineMode::any, ViewMode::hex));
  whole.feed(RowKind::rx, stream);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    TerminalBuffer split(settingsWith(NewlineMode::any, ViewMode::hex));
    split.feed(RowKind::rx, std::span(stream).first(cut));
    split.feed(RowKind::rx, std::span(stream).subspan(cut));
    ASSERT_EQ(rowsOf(split), rowsOf(whole)) << "cut at " << cut;
  }
}

// After the cut the next byte starts a new row at offset 2. The rest of the first row's 16 places
// is not filled later.
TEST(TerminalBufferHex, ANoticeCutsTheOpenHexRow) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any, ViewMode::hex));
  buffer.feed(RowKind::rx, hex("01 02"));
  buffer.addNotice("n");
  buffer.feed(RowKind::rx, hex("03"));
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"rx @00000000 01 02", "notice 'n'",
                                                      "rx @00000002 03 open"}));
}

// ---- protocol view ----

// GET UPTIME request, ID 1, as the controller catalogue builds it.
constexpr const char* kUptimeRequest = "7E 02 00 00 00 00 01 00 01 FE 95 41";

TEST(TerminalBufferProtocol, FramesBecomeRowsAndAnUnfinishedFrameWaitsInItsLens) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any, ViewMode::protocol));
  const auto frame = hex(kUptimeRequest);
  // The frame is split after 5 of its 12 bytes. Its row is added when the last byte arrives, so
  // the notice in between comes first in the list, although the frame began earlier.
  buffer.feed(RowKind::tx, std::span(frame).first(5), true);
  EXPECT_EQ(buffer.rowCount(), 0u) << "protocol view has no open row";
  buffer.addNotice("n");  // does not cut the frame being assembled
  buffer.feed(RowKind::tx, std::span(frame).subspan(5), true);
  // Bytes that do not begin a frame are not held back or dropped: they become a row of their own,
  // marked as not decoded.
  buffer.feed(RowKind::rx, hex("AA BB"));
  EXPECT_EQ(rowsOf(buffer),
            (std::vector<std::string>{"notice 'n'", "tx GET · 0xFE UPTIME · #00000001",
                                      "rx НЕ РАЗОБРАНО"}));
  const ProtocolFrame& sent = buffer.rowAt(1).asProtocol()->frame;
  // One part of the expected text comes from exportFrameRow itself; the next check compares that
  // function with literal text, so a mistake in it cannot hide here.
  EXPECT_EQ(buffer.exportText(false),
            "--- n\n" + exportFrameRow(sent, true) + "< НЕ РАЗОБРАНО\n    AA BB\n    2 байт вне кадра\n");
  EXPECT_EQ(exportFrameRow(sent, true),
            "> GET · 0xFE UPTIME · #00000001\n    7E 02 00 00 00 00 01 00 01 FE 95 41\n");
}

TEST(TerminalBufferProtocol, ViewModeChangeRebuildsFramesFromTheHistory) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any));
  const auto frame = hex(kUptimeRequest);
  // The split lies inside the frame and is fed in text view, so the history holds it in two parts.
  // The rebuild has to carry the unfinished frame from one to the other to get a single row.
  buffer.feed(RowKind::rx, std::span(frame).first(7));
  buffer.feed(RowKind::rx, std::span(frame).subspan(7));
  buffer.setSettings(settingsWith(NewlineMode::any, ViewMode::protocol));
  ASSERT_EQ(buffer.rowCount(), 1u);
  EXPECT_EQ(buffer.rowAt(0).asProtocol()->frame.bytes(), frame);
  EXPECT_EQ(buffer.rowAt(0).kind, RowKind::rx);
}

// ---- export and time ----

TEST(TerminalBufferExport, TimestampsPrefixTheFirstLineOfEachEntry) {
  ManualClock clock;
  // 09:05:03.007999 local time on some day: milliseconds are cut, not rounded.
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 14;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  // Lets mktime find out whether daylight saving time applies on that day. A fixed value could
  // shift the hour in some time zones, and the text expected below is local time.
  local.tm_isdst = -1;
  clock.now = RowTime(std::chrono::seconds(std::mktime(&local))) + microseconds(7999);
  TerminalBuffer buffer(settingsWith(NewlineMode::any, ViewMode::protocol), clock.fn());
  buffer.addNotice("Соединение");
  buffer.feed(RowKind::tx, hex(kUptimeRequest), true);
  EXPECT_EQ(buffer.exportText(true),
            "[09:05:03.007] --- Соединение\n"
            "[09:05:03.007] > GET · 0xFE UPTIME · #00000001\n"
            "    7E 02 00 00 00 00 01 00 01 FE 95 41\n");
  // Cleared before the view changes; otherwise the rebuild would show the notice and the frame
  // again as text rows.
  buffer.clear();
  buffer.setSettings(settingsWith(NewlineMode::any, ViewMode::text));
  // The clock then stands at 8,999 microseconds past the second, which prints as .008: the rest is
  // cut off here too.
  clock.advance(milliseconds(1));
  buffer.feed(RowKind::rx, ascii("ok\nrest"));
  buffer.feed(RowKind::tx, ascii("AT\r\n"), true);
  EXPECT_EQ(buffer.exportText(true), "[09:05:03.008] ok\n[09:05:03.008] rest\n[09:05:03.008] >> AT\n");
  EXPECT_EQ(buffer.exportText(false), "ok\nrest\n>> AT\n");
}

// The extra digits are cut, not rounded: 999999 microseconds give .999 and do not carry into the
// next minute, and 120500 give .120. The times are built with mktime and printed as local time, so
// the texts hold in any time zone.
TEST(TerminalBufferExport, FormatTimePadsEveryField) {
  struct Case {
    int h, m, s, us;
    const char* text;
  };
  const Case cases[] = {{0, 0, 0, 0, "00:00:00.000"},
                        {9, 5, 3, 7000, "09:05:03.007"},
                        {23, 59, 59, 999999, "23:59:59.999"},
                        {12, 30, 1, 120500, "12:30:01.120"}};
  for (const Case& c : cases) {
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 6;
    local.tm_mday = 1;
    local.tm_hour = c.h;
    local.tm_min = c.m;
    local.tm_sec = c.s;
    local.tm_isdst = -1;
    const RowTime t = RowTime(std::chrono::seconds(std::mktime(&local))) + microseconds(c.us);
    EXPECT_EQ(TerminalBuffer::formatTime(t), c.text);
  }
}

// ---- long lines ----

// Bytes of a row's text before display: "·" (two bytes) stands for one byte in these streams.
std::size_t rawSize(const std::string& text) {
  // Counts the middle dots and takes one byte off for each, since a dot takes two bytes in UTF-8
  // and stands for one. A stream with real middle dots in its text would be measured too short.
  std::size_t dots = 0;
  for (std::size_t at = text.find("\u00B7"); at != std::string::npos; at = text.find("\u00B7", at + 1)) ++dots;
  return text.size() - dots;
}

// About 200 KiB of UTF-8 text of 1- to 4-byte characters that never ends its line.
std::vector<std::uint8_t> endlessLine(std::string_view piece) {
  // Adds whole pieces until 200 KiB are reached, so the line ends on a character boundary and may
  // be longer than that by less than one piece.
  std::vector<std::uint8_t> out;
  while (out.size() < 200 * 1024) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// A peer that never sends the line break: the line is cut into incomplete rows of at most 64 KiB,
// never inside a character, and the rows are the same however the stream is chunked. The break,
// when it comes, ends the last part as a complete row.
TEST(TerminalBufferLongLines, ALineWithoutBreakIsCutInto64KiBRowsWholeCharactersIntact) {
  struct Case {
    const char* name;
    NewlineMode mode;
    std::string_view piece;  // repeated into the line
    std::string_view lineBreak;
  };
  const Case cases[] = {
      {"any", NewlineMode::any, "Привет, мир € 𝄞 ", "\n"},
      // A lone CR is text in this mode; it waits for the next byte, across a cut too.
      {"crlf_with_lone_crs", NewlineMode::crlf, "Привет\r мир € 𝄞", "\r\n"},
  };
  // The first entry has to stay first: its rows become the expectation for the other sizes. 65537
  // is one byte more than a full row, and the small sizes end chunks inside characters.
  const std::size_t chunkSizes[] = {0 /* one chunk */, 1, 7, 4093, 65537};
  constexpr std::size_t kMax = TerminalBuffer::kMaxTextRowBytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = endlessLine(c.piece);
    std::vector<std::string> expected;
    for (std::size_t chunk : chunkSizes) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      TerminalBuffer buffer(settingsWith(c.mode));
      const std::size_t step = chunk == 0 ? line.size() : chunk;
      for (std::size_t at = 0; at < line.size(); at += step) {
        buffer.feed(RowKind::rx, std::span(line).subspan(at, std::min(step, line.size() - at)));
      }
      ASSERT_EQ(buffer.rowCount(), 4u) << "200 KiB: three full rows and the open rest";
      std::string joined;
      for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
        const TerminalRow& row = buffer.rowAt(i);
        const std::string& text = row.asText()->text;
        // The open rest is incomplete like the cut rows, so this holds for all four.
        EXPECT_FALSE(row.asText()->complete);
        EXPECT_LE(rawSize(text), kMax);
        if (i + 1 < buffer.rowCount()) {
          // The longest character has 4 bytes. If it does not fit, at most 3 bytes stay free at
          // the end of a full row.
          EXPECT_GE(rawSize(text), kMax - 3) << "row " << i;
        }
        EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << "row " << i << " splits a character";
        joined += text;
      }
      // Joined, the rows must equal the line decoded in one go, so no byte is lost, doubled or
      // replaced at the cuts.
      EXPECT_EQ(joined, decodeForDisplay(TextEncoding::utf8, line));
      if (chunk == 0) expected = rowsOf(buffer);
      EXPECT_EQ(rowsOf(buffer), expected);

      // The break adds no row: it completes the fourth one, which was still open.
      buffer.feed(RowKind::rx, std::span(reinterpret_cast<const std::uint8_t*>(c.lineBreak.data()),
                                         c.lineBreak.size()));
      ASSERT_EQ(buffer.rowCount(), 4u);
      EXPECT_TRUE(buffer.rowAt(3).asText()->complete);
    }
  }
}

// The cut comes with the first byte past a full row, so a line of exactly 64 KiB is one complete
// row; a character that would straddle the cut moves whole to the next row.
TEST(TerminalBufferLongLines, AFullRowIsCutOnlyWhenItsLineGoesOn) {
  constexpr std::size_t kMax = TerminalBuffer::kMaxTextRowBytes;
  std::string eAcutes;
  // Two bytes short of a full row, so the three bytes of the euro sign would end one byte past the
  // limit. The sign moves to the next row, and the first stays at 65,534 bytes.
  for (std::size_t i = 0; i < (kMax - 2) / 2; ++i) eAcutes += "é";  // 65534 bytes
  struct Case {
    const char* name;
    std::string line;  // fed with LF
    std::vector<std::pair<std::size_t, bool>> rows;  // text bytes, complete
  };
  const Case cases[] = {
      {"exactly_full", std::string(kMax, 'a'), {{kMax, true}}},
      {"one_byte_more", std::string(kMax + 1, 'a'), {{kMax, false}, {1, true}}},
      {"character_across_the_cut", eAcutes + "€", {{kMax - 2, false}, {3, true}}},
  };
  for (const Case& c : cases) {
    // With the break in its own chunk, the full row is first seen without knowing whether its line
    // goes on. It must neither be cut early nor be followed by an empty row.
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? ", break in its own chunk" : ""));
      TerminalBuffer buffer(settingsWith(NewlineMode::lf));
      const auto bytes = ascii(c.line);
      buffer.feed(RowKind::rx, split ? bytes : ascii(c.line + "\n"));
      if (split) buffer.feed(RowKind::rx, ascii("\n"));
      std::vector<std::pair<std::size_t, bool>> rows;
      for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
        const TextRow* text = buffer.rowAt(i).asText();
        rows.emplace_back(text->text.size(), text->complete);
      }
      EXPECT_EQ(rows, c.rows);
    }
  }
}

// ---- trimming and history ----

TEST(TerminalBufferLimits, The20001stRowCutsTheListTo18000AndKeepsIds) {
  TerminalBuffer buffer(settingsWith(NewlineMode::lf));
  std::vector<std::uint8_t> lines;
  // Each LF is an empty row, so exactly 20,000 rows arrive with almost no bytes and the row limit
  // alone is tested. Being at the limit trims nothing.
  for (int i = 0; i < 20000; ++i) lines.push_back('\n');
  buffer.feed(RowKind::rx, lines);
  EXPECT_EQ(buffer.rowCount(), 20000u);
  EXPECT_EQ(buffer.trimmedCount(), 0u);
  const std::uint64_t revision = buffer.revision();
  buffer.feed(RowKind::rx, ascii("last\n"));
  ASSERT_EQ(buffer.rowCount(), 18000u);
  EXPECT_GT(buffer.revision(), revision);
  // The limit less a tenth leaves 18,000 of 20,001 rows, so 2,001 go. Ids are not renumbered: the
  // first row held has the id 2001, which equals the number trimmed as ids began at 0.
  EXPECT_EQ(buffer.trimmedCount(), 2001u);
  EXPECT_EQ(buffer.rowAt(0).id, 2001);
  EXPECT_EQ(buffer.rowAt(17999).id, 20000);
  EXPECT_EQ(buffer.rowAt(17999).asText()->text, "last");
  EXPECT_EQ(buffer.indexOfId(2001), 0u);
  EXPECT_EQ(buffer.indexOfId(20000), 17999u);
  // The newest trimmed id gives no index, so a holder of an old id can tell that its row is gone.
  EXPECT_FALSE(buffer.indexOfId(2000));
}

TEST(TerminalBufferLimits, ASmallerRowLimitTrimsWithoutRebuilding) {
  TerminalBuffer buffer(settingsWith(NewlineMode::lf));
  buffer.feed(RowKind::rx, std::vector<std::uint8_t>(100, '\n'));
  const std::uint64_t resets = buffer.resetCount();
  DisplaySettings s = buffer.settings();
  // From 100 rows the new limit leaves 45, the newest ones, and the first id is 100 - 45 = 55.
  // Font size and timestamps do not change what a row is, so the reset count stays and views keep
  // their place.
  s.maxRows = 50;
  s.fontSize = 20;
  s.showTimestamps = false;
  buffer.setSettings(s);
  EXPECT_EQ(buffer.resetCount(), resets);
  EXPECT_EQ(buffer.rowCount(), 45u);  // 50 less a tenth
  EXPECT_EQ(buffer.rowAt(0).id, 55);
}

// 4 + 2 + 4 bytes fill the limit of 10 exactly, and all three records stay. The 16-byte record
// pushes them out and is kept although it is too large by itself, until one more byte makes it the
// older record and it goes.
TEST(TerminalBufferLimits, HistoryIsBoundedByBytesButKeepsTheNewestRecord) {
  DisplaySettings s = settingsWith(NewlineMode::any);
  s.maxBytes = 10;
  TerminalBuffer buffer(s);
  buffer.feed(RowKind::rx, ascii("0123"));
  buffer.addNotice("ab");  // a notice weighs its text
  buffer.feed(RowKind::rx, ascii("4567"));
  EXPECT_EQ(buffer.historyBytes(), 10u);
  EXPECT_EQ(buffer.historyRecords(), 3u);
  buffer.feed(RowKind::rx, ascii("0123456789ABCDEF"));  // alone above the limit: kept
  EXPECT_EQ(buffer.historyBytes(), 16u);
  EXPECT_EQ(buffer.historyRecords(), 1u);
  buffer.feed(RowKind::rx, ascii("\n"));  // pushes it out
  EXPECT_EQ(buffer.historyBytes(), 1u);
  EXPECT_EQ(buffer.historyRecords(), 1u);
  // Rows older than the history are gone after a rebuild.
  buffer.rebuild();
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"rx ''"}));
}

// Notices and long text rows weigh their bytes: a flood of either keeps both the history and the
// rows within maxBytes (the newest row and record stay, however large).
TEST(TerminalBufferLimits, NoticesAndLongRowsAreBoundedByBytes) {
  DisplaySettings s = settingsWith(NewlineMode::lf);
  s.maxBytes = 4096;
  TerminalBuffer buffer(s);
  const std::string notice(100, 'n');
  // Forty notices of 100 bytes fit into 4096 and a forty-first does not, so the history ends
  // between 3,996 and 4,096 bytes.
  for (int i = 0; i < 1000; ++i) buffer.addNotice(notice);
  EXPECT_LE(buffer.historyBytes(), 4096u);
  EXPECT_GT(buffer.historyBytes(), 4096u - 100);
  EXPECT_LE(buffer.rowBytes(), 4096u);
  EXPECT_LE(buffer.rowCount(), 41u);
  EXPECT_EQ(buffer.rowAt(buffer.rowCount() - 1).id, 999);

  std::vector<std::uint8_t> line(3000, 'x');
  line.push_back('\n');
  // Each line weighs 3,001 bytes in the history but 3,000 as a row, since the break is not part of
  // the row. Two do not fit, so the tenth line stays alone, with id 1000 + 9 after the notices' 0
  // to 999.
  for (int i = 0; i < 10; ++i) buffer.feed(RowKind::rx, line);
  EXPECT_LE(buffer.historyBytes(), 4096u);
  ASSERT_EQ(buffer.rowCount(), 1u) << "two rows of 3000 bytes are over the limit";
  EXPECT_EQ(buffer.rowBytes(), 3000u);
  EXPECT_EQ(buffer.rowAt(0).id, 1009);

  // Larger than the limit by itself, yet kept both as row and as record: the newest of each is
  // never dropped, and both sizes may then exceed maxBytes.
  buffer.feed(RowKind::rx, ascii(std::string(10000, 'y') + "\n"));
  ASSERT_EQ(buffer.rowCount(), 1u);
  EXPECT_EQ(buffer.rowAt(0).asText()->text.size(), 10000u);
  EXPECT_EQ(buffer.rowBytes(), 10000u);
  EXPECT_EQ(buffer.historyBytes(), 10001u);
}

TEST(TerminalBufferLimits, OneHugeChunkLeavesAHistoryNearMaxBytesThatReplaysItsTail) {
  DisplaySettings s = settingsWith(NewlineMode::any, ViewMode::hex);
  s.maxBytes = 200'000;
  // 1 MiB gives 65,536 hex rows of 16 bytes. The row limit lies above that, so the byte limit
  // alone decides what is kept.
  s.maxRows = 1'000'000;
  TerminalBuffer buffer(s);
  std::vector<std::uint8_t> stream(1 << 20);
  // The second term shifts the pattern after each 251 bytes, so it does not simply repeat every
  // 256 and a tail taken from the wrong place would not match.
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  buffer.feed(RowKind::rx, stream);
  // Not the whole 1 MiB chunk: within maxBytes, short of it by less than one 64 KiB piece.
  EXPECT_LE(buffer.historyBytes(), 200'000u);
  // A chunk stored as one record would either be kept whole or dropped whole. Stored in pieces,
  // the history can let go of its front and end less than one piece below the limit.
  EXPECT_GT(buffer.historyBytes(), 200'000u - 64 * 1024);

  buffer.rebuild();
  std::vector<std::uint8_t> shown;
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) {  // the open row last
    const auto bytes = buffer.rowAt(i).asHex()->bytes();
    shown.insert(shown.end(), bytes.begin(), bytes.end());
  }
  // Hex view shows every byte, breaks included, so the bytes of the rows and of the history have
  // to be equal in number.
  ASSERT_EQ(shown.size(), buffer.historyBytes());
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), stream.end() - static_cast<long>(shown.size())))
      << "the rebuilt rows are the newest bytes of the chunk, in order";
}

TEST(TerminalBufferLimits, PiecesFedTogetherActAsOneChunk) {
  const auto a = ascii("one\r");
  const auto b = ascii("\ntw");
  const auto c = ascii("o");
  const std::vector<std::span<const std::uint8_t>> pieces{a, {}, b, c};
  ManualClock clock;
  TerminalBuffer together(settingsWith(NewlineMode::crlf), clock.fn());
  together.feed(RowKind::rx, ascii("x"));
  // The request for a new row applies once, before the first piece. Applied to each piece it would
  // cut "tw" from "o", and the CR would lose the LF that begins the next piece.
  together.feedPieces(RowKind::tx, pieces, true);
  TerminalBuffer joined(settingsWith(NewlineMode::crlf), clock.fn());
  joined.feed(RowKind::rx, ascii("x"));
  joined.feed(RowKind::tx, ascii("one\r\ntwo"), true);
  EXPECT_EQ(rowsOf(together), rowsOf(joined));
  EXPECT_EQ(rowsOf(together), (std::vector<std::string>{"rx 'x' cut", "tx 'one'", "tx 'two' open"}));
  EXPECT_EQ(together.historyRecords(), 2u) << "small pieces share one record";
  EXPECT_EQ(together.txBytes(), 8u);
  // The shared record has to replay like the joined chunk, with the CR LF whole and "two" in one
  // row.
  together.rebuild();
  EXPECT_EQ(rowsOf(together), rowsOf(joined));
}

TEST(TerminalBufferLimits, EmptyChunkChangesNothing) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any));
  buffer.feed(RowKind::rx, ascii("a"));
  const std::uint64_t revision = buffer.revision();
  buffer.feed(RowKind::rx, {});
  // Even with another direction and a new row asked for, no bytes means no effect: the received
  // row stays open and no record is added. The unchanged revision tells a view that there is
  // nothing to draw again.
  buffer.feed(RowKind::tx, {}, true);
  EXPECT_EQ(buffer.revision(), revision);
  EXPECT_EQ(buffer.rxBytes(), 1u);
  EXPECT_EQ(buffer.txBytes(), 0u);
  EXPECT_EQ(buffer.historyRecords(), 1u);
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"rx 'a' open"}));
}

// ---- rebuild and clear ----

TEST(TerminalBufferRebuild, RowsAreThoseTheNewSettingsWouldHaveMadeAndIdsContinue) {
  ManualClock clock;
  TerminalBuffer buffer(settingsWith(NewlineMode::any), clock.fn());
  buffer.feed(RowKind::rx, ascii("A\r"));
  const RowTime bTime = clock.now;
  // The LF at the front completes the CR of the chunk before, so no empty row appears between A
  // and C.
  buffer.feed(RowKind::rx, ascii("\nC\nB"));  // B opens after a break, in this chunk
  clock.advance(milliseconds(5));
  const RowTime noticeTime = clock.now;
  buffer.addNotice("n");
  buffer.feed(RowKind::tx, ascii("x\r\n"), true);
  const std::vector<std::string> anyRows = {"rx 'A'", "rx 'C'", "rx 'B' cut", "notice 'n'",
                                            "tx 'x'"};
  EXPECT_EQ(rowsOf(buffer), anyRows);
  EXPECT_EQ(buffer.rowAt(2).time, bTime) << "cut by the notice, B keeps the time of its first byte";
  EXPECT_EQ(buffer.rowAt(3).time, noticeTime);
  // A rebuild gives its rows new ids, which go on after the last one used, so an id from before it
  // never names a different row.
  const std::int64_t nextId = buffer.rowAt(4).id + 1;

  clock.advance(milliseconds(1000));  // the rebuild happens much later
  // Mode lf drops the CR and ends rows at the LFs, so this stream gives the same rows as mode any;
  // the new ids show that they were made again all the same.
  buffer.setSettings(settingsWith(NewlineMode::lf));
  EXPECT_EQ(rowsOf(buffer), anyRows);
  EXPECT_EQ(buffer.rowAt(0).id, nextId);
  EXPECT_EQ(buffer.rowAt(2).time, bTime) << "not the rebuild's time";

  struct Case {
    DisplaySettings settings;
    std::vector<std::string> rows;
  };
  // The received bytes are A, CR, LF, C, LF, B. Mode crlf keeps the second LF as a dot; mode cr
  // drops both LFs and joins C and B. In hex view nothing ends a row short of 16 bytes except what
  // follows it, so the send stays open.
  const Case cases[] = {
      {settingsWith(NewlineMode::crlf), {"rx 'A'", "rx 'C·B' cut", "notice 'n'", "tx 'x'"}},
      {settingsWith(NewlineMode::cr), {"rx 'A'", "rx 'CB' cut", "notice 'n'", "tx 'x'"}},
      {settingsWith(NewlineMode::cr, ViewMode::hex),
       {"rx @00000000 41 0D 0A 43 0A 42", "notice 'n'", "tx @00000000 78 0D 0A open"}},
      {settingsWith(NewlineMode::any), anyRows},
  };
  // All cases run on one buffer, each rebuilding from the raw history rather than from the rows of
  // the case before. The last returns to mode any and must find the first rows again.
  for (const Case& c : cases) {
    buffer.setSettings(c.settings);
    EXPECT_EQ(rowsOf(buffer), c.rows) << enumName(c.settings.newlineMode) << " "
                                      << enumName(c.settings.viewMode);
  }
}

TEST(TerminalBufferRebuild, ClearForgetsEverythingButTheNumbering) {
  TerminalBuffer buffer(settingsWith(NewlineMode::any, ViewMode::hex));
  buffer.feed(RowKind::rx, hex("01 02 03"));
  buffer.addNotice("n");
  buffer.feed(RowKind::tx, hex("04"), true);
  const std::uint64_t resets = buffer.resetCount();
  buffer.clear();
  EXPECT_EQ(buffer.rowCount(), 0u);
  EXPECT_EQ(buffer.rxBytes(), 0u);
  EXPECT_EQ(buffer.txBytes(), 0u);
  EXPECT_EQ(buffer.historyBytes(), 0u);
  EXPECT_EQ(buffer.historyRecords(), 0u);
  EXPECT_GT(buffer.resetCount(), resets);
  // Offsets start from 0 again, although a sent byte was counted before the clear.
  buffer.feed(RowKind::tx, hex("05"));
  buffer.addNotice("m");
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"tx @00000000 05", "notice 'm'"}));
  // Before the clear the received row took id 0 when the notice cut it, and the notice took 1. The
  // send was still open and had none.
  EXPECT_EQ(buffer.rowAt(0).id, 2) << "ids continue after clear";
  // Replays the history, which must hold just what came after the clear.
  buffer.rebuild();
  EXPECT_EQ(rowsOf(buffer), (std::vector<std::string>{"tx @00000000 05", "notice 'm'"}));
}

// ---- reflowSelection ----

TEST(TerminalBufferReflow, RestoresLineBreaksOfASelection) {
  struct Case {
    const char* selection;
    std::vector<std::string> rows;
    const char* expected;
  };
  // The selection is matched against the rows in order and a break goes in where one row ends and
  // the next begins: "bcde" is the end of "ab", all of "cd" and the start of "ef". A selection
  // inside one row, or found nowhere in them, comes back unchanged. The Cyrillic case has letters
  // of two bytes, and the break must fall between them.
  const Case cases[] = {
      {"bc", {"ab", "cd"}, "b\nc"},
      {"xyz", {"ab", "cd"}, "xyz"},
      {"bcde", {"ab", "cd", "ef"}, "b\ncd\ne"},
      {"bc", {"ab", "", "cd"}, "b\nc"},  // an empty row gives no part
      {"cd", {"ab", "cd"}, "cd"},
      {"", {"ab"}, ""},
      {"ab", {}, "ab"},
      {"ёж", {"ё", "жук"}, "ё\nж"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalBuffer::reflowSelection(c.selection, c.rows), c.expected)
        << "selection '" << c.selection << "'";
  }
}

}  // namespace
}  // namespace quorl
