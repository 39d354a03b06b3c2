#pragma once
// Find in the output: counts the matches of a search text in the rows of a terminal buffer,
// walks from one match to the next, and tells which characters of a row to highlight. No widgets:
// the find bar drives it and the output view paints what `hits` returns.
//
// What matches, by row:
//   - text and notice rows: the text (case-insensitive unless asked otherwise);
//   - hex rows: a search text of hex pairs ("0D 0A", "0d0a") as a byte sequence, else the text
//     against the ASCII column, one character per byte. A dump line that is full continues in
//     the next row of the same direction, so a match may start in one row and end in the next
//     (it counts once, in the row where it starts, and lights its bytes in both);
//   - DAV frame rows: the summary and the detail as text, and the frame's bytes when the search
//     text is hex pairs.
// Matches do not overlap: after a match the search goes on behind it.
//
// Costs: a closed row never changes, so its count is taken once and kept (a few bytes a row);
// rows arriving extend the count, rows trimmed from the front reduce it. Counting walks the rows
// from the oldest in slices (`advance(budget)`) so that a count over 20,000 rows never holds the
// event loop for long; only the last rows (those whose matches may still run on into bytes not
// yet received) and the open row are counted again on each call. `hits` searches one row, for
// the rows on screen.
#include <QString>
#include <QStringDecoder>
#include <QStringMatcher>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/terminal_buffer.h"

namespace quorl {

class OutputSearch {
 public:
  static constexpr std::size_t kSliceRows = 2000;  // rows counted per call of `advance`

  // Where in a row a match lies.
  enum class Part : std::uint8_t {
    text,     // text of a text or notice row, in UTF-16 units
    bytes,    // bytes of a hex row or of a frame
    summary,  // a frame's summary, in UTF-16 units
    detail,   // a frame's detail line, in UTF-16 units
  };
  struct Hit {
    Part part = Part::text;
    int from = 0;  // [from, to)
    int to = 0;
    bool current = false;
  };
  // A match that survives rows arriving and being trimmed: the id of the row it starts in (the
  // open row counts as the id it will get) and its order among the matches starting there.
  struct Position {
    std::int64_t rowId = 0;
    int ordinal = 0;
    bool operator==(const Position&) const = default;
  };

  explicit OutputSearch(const TerminalBuffer& buffer);

  // Starts again with a new search text; an empty text finds nothing.
  void setQuery(const QString& text, bool caseSensitive = false);
  // Lets go of what counts keep from one search text to the next (the texts of frame rows), as
  // when the find closes.
  void release() { _headlines = Headlines{}; }
  const QString& query() const { return _text; }
  bool caseSensitive() const { return _caseSensitive; }
  bool isActive() const { return !_text.isEmpty(); }
  // The search text reads as hex pairs and is looked for as bytes in hex and frame rows.
  bool isByteQuery() const { return _bytes.has_value(); }

  // Catches up with the buffer (rows arrived, trimmed or replaced) and counts up to `rowBudget`
  // rows not counted yet. Returns whether every row held is counted now.
  bool advance(std::size_t rowBudget = kSliceRows);
  bool isComplete() const { return _complete; }
  // Matches counted so far (all of them once complete).
  std::uint64_t total() const { return _finalSum + _tailSum; }

  // The current match, counted from 1; 0 when there is none.
  std::uint64_t currentNumber() const;
  std::optional<Position> current() const { return _current; }
  // Index in the buffer of the row the current match starts in.
  std::optional<std::size_t> currentRow() const;
  // Makes current the first match in a row at or after `index`, else the last match. False when
  // there is no match.
  bool selectNear(std::size_t index);
  // The following (preceding) match, round from the last to the first (first to last); with no
  // current match, the first (last). False when there is no match.
  bool next();
  bool previous();
  void clearCurrent() { _current.reset(); }

  // What to highlight in row `index` (on screen), in order, including the part of a match that
  // started in an earlier row. Empty for a row not counted yet.
  std::vector<Hit> hits(std::size_t index) const;

 private:
  struct Tally {
    std::uint32_t count = 0;  // matches starting in the row
    std::uint8_t skip = 0;    // leading bytes of a hex row inside a match from an earlier row
  };
  struct Scan {
    Tally tally;
    std::size_t carry = 0;  // bytes of the following joined rows inside this row's last match
    bool final = true;      // no byte still to come can change it
  };
  enum class Verdict { no, yes, needMore };

  void _restart();
  void _sync();
  std::size_t _closedCount() const;
  bool _hasOpenRow() const;
  // Id of the row at `index`, given the number of closed rows (the open row: the id it will get).
  std::int64_t _idOf(std::size_t index, std::size_t closed) const;
  std::optional<std::size_t> _indexOfId(std::int64_t id) const;
  const Tally* _tallyAt(std::size_t index) const;
  std::uint32_t _countAt(std::size_t index) const;
  void _fixCurrent();

  using HexView = TerminalBuffer::HexView;
  using Spill = std::array<std::uint8_t, HexDumpRow::kWidth>;

  Scan _scan(std::size_t index, std::size_t carryIn, std::vector<Hit>* hits) const;
  Scan _scanHex(std::size_t index, const HexView& hex, std::size_t carryIn, std::vector<Hit>* hits) const;
  int _scanText(std::string_view utf8, Part part, std::vector<Hit>* hits) const;
  int _scanUtf16(QStringView text, Part part, std::vector<Hit>* hits) const;
  int _scanFrameBytes(std::span<const std::uint8_t> bytes, std::vector<Hit>* hits) const;
  // Searches a frame row in the kept texts, keeping those of a row counted for the first time;
  // none when the row is not a frame, or (for `hits`, the rows on screen) its texts are not kept.
  std::optional<int> _scanFrame(std::size_t index, std::vector<Hit>* hits) const;
  Verdict _matchAt(std::size_t index, const HexView& row, std::size_t position) const;
  bool _unitEquals(std::uint8_t byte, std::size_t k) const;
  std::size_t _needleSize() const;

  const TerminalBuffer& _buffer;
  QString _text;
  bool _caseSensitive = false;
  std::optional<std::vector<std::uint8_t>> _bytes;  // the text as hex pairs
  std::optional<std::vector<std::uint8_t>> _ascii;  // the text as ASCII column characters
  // What each byte of a hex row reads as, against the units of `_bytes` or `_ascii`: itself, or
  // its ASCII column character (lower-case unless the case matters).
  std::array<std::uint8_t, 256> _unitOf{};

  std::uint64_t _resetCount = ~std::uint64_t(0);
  std::int64_t _firstId = 0;          // id of the row of `_tallies[0]`
  std::deque<Tally> _tallies;         // closed rows from `_firstId` on
  std::size_t _final = 0;             // leading tallies no later row can change
  std::size_t _carry = 0;             // carry out of the last final row
  std::optional<Tally> _open;         // the open row
  std::uint64_t _finalSum = 0;        // matches in the final rows
  std::uint64_t _tailSum = 0;         // matches in the rest and the open row
  bool _complete = false;
  std::optional<Position> _current;

  // The summaries and details of frame rows as UTF-16, built once and searched by every later
  // query, for consecutive rows from `firstId` (two ends a row in `ends`: of the summary, of the
  // detail, in `units`). Bounded by `kHeadlineUnits`; rows past it are described on each count.
  // Kept while the search text changes (typing it), until `release`.
  static constexpr std::size_t kHeadlineUnits = std::size_t(1) << 21;  // 4 MiB
  struct Headlines {
    std::uint64_t resetCount = ~std::uint64_t(0);
    std::int64_t firstId = 0;
    std::vector<std::uint32_t> ends;
    std::vector<char16_t> units;
    std::size_t rows() const { return ends.size() / 2; }
    void clear() {
      ends.clear();
      units.clear();
    }
  };
  mutable Headlines _headlines;

  // Reused from row to row, so that a count allocates nothing per row.
  mutable std::string _rowText;
  mutable std::string _summary;
  mutable std::optional<std::string> _detail;
  mutable QString _utf16;
  mutable QStringDecoder _decoder{QStringConverter::Utf8,
                                  QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom};
  QStringMatcher _matcher;  // the search text, prepared once per query
};

}  // namespace quorl
