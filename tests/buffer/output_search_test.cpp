// OutputSearch over a real terminal buffer: what matches in each view (text, hex bytes and ASCII
// across dump lines, DAV summary, bytes and detail), case, the count kept up while rows arrive
// and the front is trimmed, counting in slices, walking the matches and the highlights of a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "protocol/dav_builder.h"
#include "protocol/dav_lens.h"
#include "session/dav_simulator.h"
#include "session/output_search.h"
#include "session/terminal_buffer.h"

namespace quorl {
namespace {

using Part = OutputSearch::Part;
using Hit = OutputSearch::Hit;

std::vector<std::uint8_t> hex(std::string_view text) { return Bytes::parseHexInput(text); }
std::vector<std::uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

DisplaySettings view(ViewMode mode, int maxRows = 20000) {
  DisplaySettings settings;
  settings.viewMode = mode;
  settings.maxRows = maxRows;
  return settings;
}

// The count once the search has caught up with the buffer.
std::uint64_t countOf(OutputSearch& search) {
  while (!search.advance()) {
  }
  return search.total();
}

std::uint64_t freshCount(const TerminalBuffer& buffer, const QString& query, bool caseSensitive = false) {
  OutputSearch search(buffer);
  search.setQuery(query, caseSensitive);
  return countOf(search);
}

std::string describe(const std::vector<Hit>& hits) {
  std::string out;
  for (const Hit& hit : hits) {
    static const char* kParts[] = {"text", "bytes", "summary", "detail"};
    out += std::string(kParts[int(hit.part)]) + " " + std::to_string(hit.from) + ".." + std::to_string(hit.to) +
           (hit.current ? "*" : "") + "; ";
  }
  return out;
}

TEST(OutputSearch, TextViewCountsTextAndNoticesByCase) {
  TerminalBuffer buffer(view(ViewMode::text));
  buffer.feed(RowKind::rx, ascii("Hello world\r\nhello again, HELLO\r\n"));
  buffer.addNotice("Подключено к hello-host");
  buffer.feed(RowKind::rx, ascii("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80\r\n"));  // "Привет мир"
  buffer.feed(RowKind::tx, ascii("aaaa\r\n"), true);
  buffer.feed(RowKind::rx, ascii("open hello"));  // the open row counts too

  const struct {
    const char* query;
    bool caseSensitive;
    std::uint64_t count;
  } cases[] = {
      {"hello", false, 5},  {"hello", true, 3},     {"HELLO", true, 1},         {"привет", false, 1},
      {"ПРИВЕТ", true, 0},  {"подключено", false, 1}, {"aa", false, 2},          {"0D 0A", false, 0},
      {"nothing", false, 0}, {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + (c.caseSensitive ? " (case)" : ""));
    EXPECT_EQ(freshCount(buffer, QString::fromUtf8(c.query), c.caseSensitive), c.count);
  }
}

TEST(OutputSearch, HexBytesMatchAcrossADumpLineOnceAndLightBothRows) {
  TerminalBuffer buffer(view(ViewMode::hex));
  // 0D at the last byte of the first line, 0A at the first of the next; then one within a line.
  std::vector<std::uint8_t> bytes = ascii("abcdefghijklmno");
  bytes.push_back(0x0D);
  bytes.push_back(0x0A);
  for (const auto b : ascii("xyz\r\nEND")) bytes.push_back(b);
  buffer.feed(RowKind::rx, bytes);
  ASSERT_EQ(buffer.rowCount(), 2U);
  ASSERT_EQ(buffer.rowAt(0).asHex()->size, 16);

  for (const char* query : {"0D 0A", "0d0a", "0x0D,0x0A"}) {
    SCOPED_TRACE(query);
    OutputSearch search(buffer);
    search.setQuery(QString::fromLatin1(query));
    EXPECT_TRUE(search.isByteQuery());
    EXPECT_EQ(countOf(search), 2U);
    ASSERT_TRUE(search.selectNear(0));
    EXPECT_EQ(describe(search.hits(0)), "bytes 15..16*; ");
    EXPECT_EQ(describe(search.hits(1)), "bytes 0..1*; bytes 4..6; ");
    ASSERT_TRUE(search.next());
    EXPECT_EQ(search.currentNumber(), 2U);
    EXPECT_EQ(describe(search.hits(1)), "bytes 0..1; bytes 4..6*; ");
  }
  // Text that is not hex pairs is looked for in the ASCII column, one character a byte.
  const struct {
    const char* query;
    bool caseSensitive;
    std::uint64_t count;
  } cases[] = {{"mno..x", false, 1}, {"MNO", false, 1}, {"MNO", true, 0}, {"end", false, 1}, {"é", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(freshCount(buffer, QString::fromUtf8(c.query), c.caseSensitive), c.count);
  }
}

TEST(OutputSearch, HexRowsThatAreNotOneDumpLineDoNotJoin) {
  TerminalBuffer buffer(view(ViewMode::hex));
  buffer.feed(RowKind::rx, hex("01 02 03 0D"));  // a short line: cut by the send, not wrapped
  buffer.feed(RowKind::tx, hex("0A"), true);      // another direction
  buffer.feed(RowKind::tx, hex("0D"), true);      // two sends: two short lines of one direction
  buffer.feed(RowKind::tx, hex("0A"), true);
  buffer.addNotice("разрыв");
  std::vector<std::uint8_t> full(15, 0x11);
  full.push_back(0x0D);
  buffer.feed(RowKind::rx, full);  // a full line ending in 0D …
  buffer.addNotice("разрыв");       // … but a notice between it and the next line
  buffer.feed(RowKind::rx, hex("0A"));
  ASSERT_EQ(buffer.rowCount(), 8U);
  EXPECT_EQ(freshCount(buffer, QStringLiteral("0D 0A")), 0U);
  EXPECT_EQ(freshCount(buffer, QStringLiteral("11 0D")), 1U);
}

TEST(OutputSearch, HexMatchesAcrossABlockOfTheStoreAndTheLinesAroundIt) {
  // Five received bytes cut by a send: the received dump lines then start at 5 + 16·k in their
  // store, and one of them lies across the 64 KiB block boundary (bytes 65525..65540).
  TerminalBuffer buffer(view(ViewMode::hex));
  buffer.feed(RowKind::rx, hex("01 02 03 04 05"));
  buffer.feed(RowKind::tx, hex("AA"), true);
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::uint8_t> stream(kBlock + 64, 0x00);  // store positions from 5 on
  const auto needle = hex("DE AD BE EF");
  for (const std::size_t at : {kBlock - 13,    // from the line before into the one across
                               kBlock - 2,     // across the boundary, inside one line
                               kBlock + 3}) {  // from the line across into the next
    std::copy(needle.begin(), needle.end(), stream.begin() + std::ptrdiff_t(at - 5));
  }
  buffer.feed(RowKind::rx, stream);
  const std::size_t across = 2 + (kBlock - 11 - 5) / 16;
  ASSERT_EQ(buffer.rowAt(across).asHex()->offset, kBlock - 11 - 5 + 5);
  ASSERT_EQ(buffer.rowAt(across).asHex()->data[11], 0xBE);  // the byte at 65536

  OutputSearch search(buffer);
  for (const char* query : {"DE AD BE EF", "AD BE", "EF 00"}) {
    SCOPED_TRACE(query);
    search.setQuery(QString::fromLatin1(query));
    EXPECT_EQ(countOf(search), 3U);
  }
  search.setQuery(QStringLiteral("DE AD BE EF"));
  EXPECT_EQ(countOf(search), 3U);
  ASSERT_TRUE(search.selectNear(across));
  EXPECT_EQ(describe(search.hits(across - 1)), "bytes 14..16; ");
  EXPECT_EQ(describe(search.hits(across)), "bytes 0..2; bytes 9..13*; bytes 14..16; ");
  EXPECT_EQ(describe(search.hits(across + 1)), "bytes 0..2; ");
}

TEST(OutputSearch, AMatchWaitingForItsLastBytesCountsWhenTheyArrive) {
  TerminalBuffer buffer(view(ViewMode::hex));
  OutputSearch search(buffer);
  search.setQuery(QStringLiteral("AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99 AB CD"));  // 18 bytes: 3 lines
  std::vector<std::uint8_t> stream(14, 0x01);
  const auto needle = hex("AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99 AB CD");
  stream.insert(stream.end(), needle.begin(), needle.end());
  stream.push_back(0x02);
  // Byte by byte: the count is what a fresh search of the same rows finds, at every step.
  for (std::size_t i = 0; i < stream.size(); ++i) {
    buffer.feed(RowKind::rx, std::span(stream).subspan(i, 1));
    SCOPED_TRACE("after byte " + std::to_string(i));
    ASSERT_EQ(countOf(search), freshCount(buffer, search.query()));
    ASSERT_EQ(search.total(), i >= 14 + 17 ? 1U : 0U);
  }
  ASSERT_TRUE(search.selectNear(0));
  EXPECT_EQ(describe(search.hits(0)), "bytes 14..16*; ");
  EXPECT_EQ(describe(search.hits(1)), "bytes 0..16*; ");
  EXPECT_EQ(describe(search.hits(2)), "");  // the match ends with the line before
}

TEST(OutputSearch, CountKeptUpAsRowsArriveMatchesAFreshCount) {
  // Random chunks of a stream rich in 0D 0A and "ab", fed in hex view and (trimmed) in text view.
  std::mt19937 random(7);
  const std::vector<std::uint8_t> alphabet = {0x0D, 0x0A, 'a', 'b', 'A', 'B', 'x'};
  std::vector<std::uint8_t> stream(6000);
  for (auto& b : stream) b = alphabet[random() % alphabet.size()];
  const struct {
    ViewMode mode;
    int maxRows;
    const char* query;
  } cases[] = {{ViewMode::hex, 20000, "0D 0A"}, {ViewMode::hex, 20000, "62 0D"}, {ViewMode::hex, 20000, "xab"},
               {ViewMode::text, 40, "ab"},      {ViewMode::text, 40, "AbA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    TerminalBuffer buffer(view(c.mode, c.maxRows));
    OutputSearch search(buffer);
    search.setQuery(QString::fromLatin1(c.query));
    std::uint64_t most = 0;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = std::min<std::size_t>(1 + random() % 40, stream.size() - at);
      buffer.feed(random() % 9 == 0 ? RowKind::tx : RowKind::rx, std::span(stream).subspan(at, size));
      at += size;
      ASSERT_EQ(countOf(search), freshCount(buffer, search.query())) << "after " << at << " bytes";
      most = std::max(most, search.total());
    }
    EXPECT_GT(most, 3U) << "the stream holds matches";
  }
}

TEST(OutputSearch, TrimmingTheFrontTakesItsMatchesAndMovesTheCurrentOne) {
  TerminalBuffer buffer(view(ViewMode::text, 50));
  OutputSearch search(buffer);
  search.setQuery(QStringLiteral("match"));
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += i % 2 == 0 ? "match " + std::to_string(i) + "\r\n" : "other\r\n";
  buffer.feed(RowKind::rx, ascii(lines));
  ASSERT_EQ(countOf(search), 20U);
  ASSERT_TRUE(search.selectNear(10));  // row 10: "match 10"
  ASSERT_TRUE(search.next());          // row 12
  EXPECT_EQ(search.currentNumber(), 7U);

  // 20 more rows: the limit of 50 trims the front a tenth at a time, row 12 survives.
  lines.clear();
  for (int i = 40; i < 60; ++i) lines += i % 2 == 0 ? "match " + std::to_string(i) + "\r\n" : "other\r\n";
  buffer.feed(RowKind::rx, ascii(lines));
  ASSERT_GT(buffer.trimmedCount(), 0U);
  const std::uint64_t trimmed = buffer.trimmedCount();
  ASSERT_TRUE(buffer.indexOfId(12).has_value());
  EXPECT_EQ(countOf(search), 30U - (trimmed + 1) / 2);
  EXPECT_EQ(search.currentNumber(), 7U - (trimmed + 1) / 2);
  EXPECT_EQ(buffer.rowAt(*search.currentRow()).asText()->text, "match 12");

  // More rows, until row 12 is gone: the oldest match left becomes current.
  lines.clear();
  for (int i = 60; i < 100; ++i) lines += "other\r\n";
  buffer.feed(RowKind::rx, ascii(lines));
  ASSERT_FALSE(buffer.indexOfId(12).has_value());
  EXPECT_EQ(countOf(search), freshCount(buffer, search.query()));
  ASSERT_GT(search.total(), 0U);
  std::size_t oldest = 0;
  while (!buffer.rowAt(oldest).asText()->text.starts_with("match")) ++oldest;
  EXPECT_EQ(search.currentNumber(), 1U);
  EXPECT_EQ(search.currentRow(), oldest);
}

TEST(OutputSearch, DavFramesMatchBySummaryBytesAndDetail) {
  TerminalBuffer buffer(view(ViewMode::protocol));
  DavSimulator simulator(90000);
  for (std::uint32_t id = 1; id <= 3; ++id) {
    const auto request = buildDavFrame(0xFE, 0, id, {});
    buffer.feed(RowKind::tx, request, true);
    const QByteArray reply = simulator.answer(request).reply;
    buffer.feed(RowKind::rx, std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), std::size_t(reply.size())));
  }
  ASSERT_EQ(buffer.rowCount(), 6U);
  ASSERT_TRUE(buffer.rowAt(1).asProtocol()->frame.detail().has_value());

  const struct {
    const char* query;
    std::uint64_t count;
  } cases[] = {
      {"uptime", 6},          // every summary
      {"#00000002", 2},       // the request and the reply of id 2
      {"аптайм", 3},          // the detail of each reply
      {"7E 02", 6},           // the first bytes of every frame
      {"FE FF", 3},           // command and status of each reply
      {"7e0200000000", 6},    // delimiter, version, flag and the first ID bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(freshCount(buffer, QString::fromUtf8(c.query)), c.count);
  }
  OutputSearch search(buffer);
  search.setQuery(QStringLiteral("FE"));  // hex pairs: the command byte, and "0xFE" in the summary
  EXPECT_EQ(countOf(search), 12U);
  ASSERT_TRUE(search.selectNear(1));
  EXPECT_EQ(describe(search.hits(1)), "summary 8..10*; bytes 9..10; ");
}

// Matches of `query` in `text` one after the other, the way the find bar counts them.
std::uint64_t occurrences(const QString& text, const QString& query) {
  std::uint64_t count = 0;
  for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
       at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive)) {
    ++count;
  }
  return count;
}

std::uint64_t occurrences(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> needle) {
  std::uint64_t count = 0;
  for (auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()); at != bytes.end();
       at = std::search(at + std::ptrdiff_t(needle.size()), bytes.end(), needle.begin(), needle.end())) {
    ++count;
  }
  return count;
}

TEST(OutputSearch, DavCountsAreThoseOfTheLensFramesWhileRowsArriveAndGo) {
  // Replies of several commands, events, runs of junk and notices, fed in rounds of about 20
  // rows to a buffer that keeps 90; after each round every query counts what the texts and bytes
  // of the frames `DavLens::feed` gives for the rows still held add up to.
  TerminalBuffer buffer(view(ViewMode::protocol, 90));
  DavSimulator simulator(90000);
  DavLens lens(false);
  std::vector<ProtocolFrame> frames;  // every frame received, in order
  OutputSearch kept(buffer);          // one search through all rounds, its texts kept
  const char* queries[] = {"uptime", "аптайм", "FE FF", "7E 02", "#000000", "0x", "байт вне кадра",
                           "не разобрано", "разрыв", "ок"};
  std::uint32_t id = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int step = round * 3; step < round * 3 + 3; ++step) {
      for (const std::uint8_t command : {0xFE, 0xFD, 0xFB, 0xF5, 0x10}) {
        const auto request = buildDavFrame(command, 0, ++id, {});
        QByteArray bytes = simulator.answer(request).reply;
        if (step % 5 == 0) bytes.append("\x01\x02junk", 6);
        const std::span received(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size()));
        buffer.feed(RowKind::rx, received);
        for (ProtocolFrame& frame : lens.feed(received)) frames.push_back(std::move(frame));
      }
      const auto event = buildDavFrame(0xFE, 2, ++id, hex("00 01 00 00"));
      buffer.feed(RowKind::rx, event);
      for (ProtocolFrame& frame : lens.feed(event)) frames.push_back(std::move(frame));
      if (step % 4 == 3) buffer.addNotice("разрыв связи");
    }
    if (round > 4) ASSERT_GT(buffer.trimmedCount(), 0U);
    if (round == 12) kept.release();  // as when the find closes: its texts are built again
    // The frame rows held are the last frames the lens gave.
    std::size_t frameRows = 0;
    for (std::size_t i = 0; i < buffer.rowCount(); ++i) frameRows += buffer.rowAt(i).asProtocol() ? 1 : 0;
    ASSERT_LE(frameRows, frames.size());
    for (const char* query : queries) {
      SCOPED_TRACE(query);
      const QString text = QString::fromUtf8(query);
      std::optional<std::vector<std::uint8_t>> bytes;
      try {
        if (auto parsed = Bytes::parseHexInput(query); !parsed.empty()) bytes = std::move(parsed);
      } catch (const InputFormatError&) {
      }
      std::uint64_t expected = 0;
      std::size_t frame = frames.size() - frameRows;
      for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
        if (const auto* notice = buffer.rowAt(i).asNotice()) {
          expected += occurrences(QString::fromStdString(notice->text), text);
          continue;
        }
        const ProtocolFrame& f = frames[frame++];
        expected += occurrences(QString::fromStdString(f.summary()), text);
        if (f.detail()) expected += occurrences(QString::fromStdString(*f.detail()), text);
        if (bytes) expected += occurrences(f.bytes(), *bytes);
      }
      kept.setQuery(text);
      EXPECT_EQ(countOf(kept), expected);
      EXPECT_EQ(freshCount(buffer, text), expected);
    }
  }
}

TEST(OutputSearch, CountsInSlicesOfRows) {
  TerminalBuffer buffer(view(ViewMode::text));
  std::string lines;
  for (int i = 0; i < 9000; ++i) lines += "row " + std::to_string(i) + "\r\n";
  buffer.feed(RowKind::rx, ascii(lines));
  OutputSearch search(buffer);
  search.setQuery(QStringLiteral("row 1"));
  int slices = 1;
  std::uint64_t last = 0;
  while (!search.advance(OutputSearch::kSliceRows)) {
    EXPECT_GE(search.total(), last);
    EXPECT_FALSE(search.isComplete());
    last = search.total();
    ++slices;
  }
  EXPECT_EQ(slices, 5);  // 9000 rows, 2000 a slice
  EXPECT_EQ(search.total(), 1U + 10 + 100 + 1000);

  // A new search text starts the count again.
  search.setQuery(QStringLiteral("row 89"));
  EXPECT_FALSE(search.isComplete());
  EXPECT_EQ(countOf(search), 1U + 10 + 100);
}

TEST(OutputSearch, WalksTheMatchesRoundBothWays) {
  TerminalBuffer buffer(view(ViewMode::text));
  buffer.feed(RowKind::rx, ascii("one x\r\nnone\r\nx two x\r\nx\r\n"));
  OutputSearch search(buffer);
  search.setQuery(QStringLiteral("x"));
  ASSERT_EQ(countOf(search), 4U);
  std::vector<std::uint64_t> forward;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(search.next());
    forward.push_back(search.currentNumber());
  }
  EXPECT_EQ(forward, (std::vector<std::uint64_t>{1, 2, 3, 4, 1}));
  std::vector<std::uint64_t> backward;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(search.previous());
    backward.push_back(search.currentNumber());
  }
  EXPECT_EQ(backward, (std::vector<std::uint64_t>{4, 3, 2}));
  ASSERT_TRUE(search.selectNear(1));  // row 1 has none: the first after it
  EXPECT_EQ(search.currentNumber(), 2U);
  ASSERT_TRUE(search.selectNear(99));  // past the end: the last
  EXPECT_EQ(search.currentNumber(), 4U);
  EXPECT_EQ(describe(search.hits(3)), "text 0..1*; ");

  search.setQuery(QStringLiteral("nowhere"));
  EXPECT_EQ(countOf(search), 0U);
  EXPECT_FALSE(search.next());
  EXPECT_EQ(search.currentNumber(), 0U);
}

TEST(OutputSearch, ANewViewModeCountsAgainByItsRows) {
  TerminalBuffer buffer(view(ViewMode::text));
  buffer.feed(RowKind::rx, ascii("ping\r\nping\r\n"));
  OutputSearch search(buffer);
  search.setQuery(QStringLiteral("0D 0A"));
  EXPECT_EQ(countOf(search), 0U);
  buffer.setSettings(view(ViewMode::hex));
  EXPECT_EQ(countOf(search), 2U);
  EXPECT_FALSE(search.current().has_value());
}

}  // namespace
}  // namespace quorl
