/*
 * Counts the matches of a query over a terminal buffer row by row, and answers navigation and
 * highlighting from those counts. `advance` first brings the tallies in line with resets and
 * trims, then scans on from the first unsettled row, handing the carry of each hex row to the row
 * after it. Numbering, stepping and `hits` look at the tallies, so a row not counted yet acts as
 * one without matches. A new query drops the counts but not the cached frame texts, which do not
 * depend on it.
 */
#include "session/output_search.h"

#include <algorithm>
#include <limits>

#include "core/bytes.h"

namespace quorl {

namespace {

// The id the open row is known by while no closed row tells what it will get.
constexpr std::int64_t kLoneOpenRowId = std::numeric_limits<std::int64_t>::max();

// Whether the hex row `next` continues the dump line `row`: the same direction, right after it in
// the output and in the byte stream, and `row` full (a shorter row was cut, not wrapped).
bool continues(const TerminalBuffer::HexView& row, const TerminalBuffer::HexView& next) {
  return row.kind == next.kind && row.bytes.size() == HexDumpRow::kWidth &&
         next.offset == row.offset + row.bytes.size();
}

char asciiUnit(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? char(byte) : '.'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

OutputSearch::OutputSearch(const TerminalBuffer& buffer) : _buffer(buffer) {}

// A text that parses as hex pairs is looked for as bytes in hex rows, and only otherwise as ASCII;
// text rows use the matcher in both cases. One character outside 0x20 to 0x7E empties the ASCII
// needle, since the column can never show it, and hex rows then match nothing.
void OutputSearch::setQuery(const QString& text, bool caseSensitive) {
  _text = text;
  _caseSensitive = caseSensitive;
  _matcher = QStringMatcher(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  _bytes.reset();
  _ascii.reset();
  if (!text.isEmpty()) {
    try {
      ByteArray bytes = Bytes::parseHexInput(text.toStdString());
      if (!bytes.empty()) _bytes = std::move(bytes);
    } catch (const InputFormatError&) {
      // Not hex pairs: looked for as text.
    }
    if (!_bytes) {
      std::vector<std::uint8_t> ascii;
      for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
          ascii.clear();
          break;
        }
        const char unit = char(c.unicode());
        ascii.push_back(std::uint8_t(caseSensitive ? unit : lowerAscii(unit)));
      }
      if (!ascii.empty()) _ascii = std::move(ascii);
    }
  }
  // The needle was folded in the same way, so comparing a byte takes one lookup. In an ASCII
  // search the unprintable bytes read as '.', so the query "." finds them too, just as the column
  // shows them.
  for (int byte = 0; byte < 256; ++byte) {
    const char unit = asciiUnit(std::uint8_t(byte));
    _unitOf[std::size_t(byte)] = _bytes ? std::uint8_t(byte) : std::uint8_t(caseSensitive ? unit : lowerAscii(unit));
  }
  // The ordinal counts matches of the old query and means nothing for the new one.
  _current.reset();
  _restart();
}

void OutputSearch::_restart() {
  _resetCount = _buffer.resetCount();
  _tallies.clear();
  _final = 0;
  _carry = 0;
  _open.reset();
  _finalSum = 0;
  _tailSum = 0;
  _complete = false;
  _firstId = _closedCount() > 0 ? _buffer.idAt(0) : 0;
}

// ---- rows ----

bool OutputSearch::_hasOpenRow() const {
  return _buffer.rowCount() > _buffer.closedRowCount();
}

std::size_t OutputSearch::_closedCount() const { return _buffer.rowCount() - (_hasOpenRow() ? 1 : 0); }

// Closed rows have consecutive ids, so the open row will get the one after the last closed row. A
// position taken in it therefore still names the same row after it closes.
std::int64_t OutputSearch::_idOf(std::size_t index, std::size_t closed) const {
  if (index < closed) return _buffer.idAt(index);
  return closed > 0 ? _buffer.idAt(closed - 1) + 1 : kLoneOpenRowId;
}

// The buffer gives the open row a negative id, so its own lookup cannot find the id expected for
// that row. The open row is the last one, which makes `rows - 1` both its index and the number of
// closed rows.
std::optional<std::size_t> OutputSearch::_indexOfId(std::int64_t id) const {
  if (const auto index = _buffer.indexOfId(id)) return index;
  const std::size_t rows = _buffer.rowCount();
  if (rows > 0 && _buffer.idAt(rows - 1) < 0 && id == _idOf(rows - 1, rows - 1)) return rows - 1;
  return std::nullopt;
}

const OutputSearch::Tally* OutputSearch::_tallyAt(std::size_t index) const {
  // After a reset the same ids may stand for other rows, so the old tallies are not used until
  // `_sync` has dropped them.
  if (_resetCount != _buffer.resetCount() || index >= _buffer.rowCount()) return nullptr;
  const std::int64_t id = _buffer.idAt(index);
  if (id < 0) return _open ? &*_open : nullptr;
  if (id < _firstId || std::uint64_t(id - _firstId) >= _tallies.size()) return nullptr;
  return &_tallies[std::size_t(id - _firstId)];
}

std::uint32_t OutputSearch::_countAt(std::size_t index) const {
  const Tally* tally = _tallyAt(index);
  return tally ? tally->count : 0;
}

// ---- counting ----

void OutputSearch::_sync() {
  if (_resetCount != _buffer.resetCount()) {
    _current.reset();
    _restart();
    return;
  }
  const std::size_t closed = _closedCount();
  if (closed == 0) {
    if (!_tallies.empty()) _restart();
    return;
  }
  const std::int64_t first = _buffer.idAt(0);
  if (first > _firstId) {
    // Rows trimmed from the front: their matches go.
    const std::size_t trimmed = std::size_t(first - _firstId);
    const std::size_t drop = std::min(trimmed, _tallies.size());
    for (std::size_t i = 0; i < std::min(drop, _final); ++i) _finalSum -= _tallies[i].count;
    _tallies.erase(_tallies.begin(), _tallies.begin() + std::ptrdiff_t(drop));
    // When exactly the final rows were trimmed, the carry is kept: it belongs to the row that is
    // now first.
    if (trimmed > _final) _carry = 0;  // the row the carry went to is gone too
    _final = trimmed >= _final ? 0 : _final - trimmed;
    if (_final == 0) _finalSum = 0;
  }
  _firstId = first;
}

bool OutputSearch::advance(std::size_t rowBudget) {
  _sync();
  if (!isActive()) {
    _complete = true;
    return true;
  }
  // Rows after the settled ones are counted again: bytes that arrived since may finish a match.
  _tallies.resize(_final);
  _tailSum = 0;
  _open.reset();
  const std::size_t closed = _closedCount();
  // This copy runs on through the unsettled rows, while `_carry` moves only with final ones, so
  // that the next call can start again at `_final`.
  std::size_t carry = _carry;
  bool settled = true;
  std::size_t counted = 0;
  for (std::size_t i = _final; i < closed; ++i) {
    // The budget limits only settled rows. Once a row is unsettled, a possible match reaches from
    // it to the end of the buffer, so the rows left are no more than the needle can span and are
    // finished in this call.
    if (settled && counted >= rowBudget) {
      _tallies.resize(_final);
      _complete = false;
      _fixCurrent();
      return false;
    }
    const Scan scan = _scan(i, carry, nullptr);
    _tallies.push_back(scan.tally);
    // Final tallies must form an unbroken run from the front. A row behind an unsettled one goes
    // to the tail even if its own scan is final, because the carry into it may still change.
    if (settled && scan.final) {
      ++_final;
      _finalSum += scan.tally.count;
      _carry = scan.carry;
      ++counted;
    } else {
      settled = false;
      _tailSum += scan.tally.count;
    }
    carry = scan.carry;
  }
  if (_hasOpenRow()) {
    const Scan scan = _scan(closed, carry, nullptr);
    // The open row has no id of its own yet, so its tally is kept apart; `_tallyAt` returns it
    // when the buffer gives a negative id.
    _open = scan.tally;
    _tailSum += scan.tally.count;
  }
  _complete = true;
  _fixCurrent();
  return true;
}

std::size_t OutputSearch::_needleSize() const {
  return _bytes ? _bytes->size() : _ascii ? _ascii->size() : 0;
}

bool OutputSearch::_unitEquals(std::uint8_t byte, std::size_t k) const {
  return _unitOf[byte] == (_bytes ? (*_bytes)[k] : (*_ascii)[k]);
}

// Compares the needle from `position` on, walking into the following dump lines where needed.
// `needMore` comes back only when every unit so far was equal and the buffer ended first.
// Searching 0D 0A with 0D as the last byte of a full last row gives `needMore`; if that row is
// closed and shorter, the answer is `no`.
OutputSearch::Verdict OutputSearch::_matchAt(std::size_t index, const HexView& row, std::size_t position) const {
  const std::size_t rows = _buffer.rowCount();
  HexView line = row;
  Spill spill;
  std::size_t at = position;
  const std::size_t size = _needleSize();
  for (std::size_t k = 0; k < size; ++k) {
    while (at >= line.bytes.size()) {
      // The match runs on into the next dump line, if there is one. (Bytes still to come may
      // continue the last row when it is open or full.)
      if (index + 1 >= rows) {
        const bool mayGrow = index >= _buffer.closedRowCount() || line.bytes.size() == HexDumpRow::kWidth;
        return mayGrow ? Verdict::needMore : Verdict::no;
      }
      HexView next;
      // One spill is enough for the whole walk: after `hexAt` has been called, only the kind, size
      // and offset of `line` are read, not its bytes.
      if (!_buffer.hexAt(index + 1, next, spill) || !continues(line, next)) return Verdict::no;
      ++index;
      line = next;
      at = 0;
    }
    if (!_unitEquals(line.bytes[at], k)) return Verdict::no;
    ++at;
  }
  return Verdict::yes;
}

int OutputSearch::_scanText(std::string_view utf8, Part part, std::vector<Hit>* hits) const {
  if (utf8.empty()) return 0;
  // Decoded into the same storage every time; UTF-16 never takes more units than UTF-8 bytes.
  _utf16.resize(qsizetype(utf8.size()));
  const QChar* end = _decoder.appendToBuffer(_utf16.data(), QByteArrayView(utf8.data(), qsizetype(utf8.size())));
  return _scanUtf16(QStringView(_utf16.constData(), end - _utf16.constData()), part, hits);
}

// The query must not be empty, or the search would never move on; `advance` and `hits` return
// early in that case. Each search resumes behind the last match, so "aa" in "aaaaa" is found at 0
// and 2 and counted twice.
int OutputSearch::_scanUtf16(QStringView text, Part part, std::vector<Hit>* hits) const {
  int count = 0;
  for (qsizetype at = _matcher.indexIn(text); at >= 0; at = _matcher.indexIn(text, at + _text.size())) {
    ++count;
    if (hits) hits->push_back({part, int(at), int(at + _text.size()), false});
  }
  return count;
}

// Needs a byte query. `setQuery` never stores an empty one, so each match moves `at` forward.
// Matches stay inside the frame and do not run on into the next row, unlike those in hex rows.
int OutputSearch::_scanFrameBytes(std::span<const std::uint8_t> bytes, std::vector<Hit>* hits) const {
  const std::vector<std::uint8_t>& needle = *_bytes;
  int count = 0;
  auto at = bytes.begin();
  while ((at = std::search(at, bytes.end(), needle.begin(), needle.end())) != bytes.end()) {
    ++count;
    const int from = int(at - bytes.begin());
    if (hits) hits->push_back({Part::bytes, from, from + int(needle.size()), false});
    at += std::ptrdiff_t(needle.size());
  }
  return count;
}

std::optional<int> OutputSearch::_scanFrame(std::size_t index, std::vector<Hit>* hits) const {
  Headlines& h = _headlines;
  if (h.resetCount != _buffer.resetCount()) {
    h.clear();
    h.resetCount = _buffer.resetCount();
  }
  // Rows trimmed from the front: their texts go once they are half of those kept.
  const std::int64_t first = _buffer.idAt(0);
  if (h.firstId < first && h.rows() > 0) {
    const std::size_t dead = std::min(std::size_t(first - h.firstId), h.rows());
    // Erasing moves all that is kept, so it waits until at least half the rows are dead: with 10
    // rows cached, 4 dead ones stay and 5 are cut. Until then `firstId` stays behind the buffer's
    // first id, and lookups still work because they subtract `firstId`.
    if (dead * 2 >= h.rows()) {
      const std::uint32_t cut = h.ends[2 * dead - 1];
      h.units.erase(h.units.begin(), h.units.begin() + std::ptrdiff_t(cut));
      h.ends.erase(h.ends.begin(), h.ends.begin() + std::ptrdiff_t(2 * dead));
      // The ends are offsets into `units`, so they move back by the number of units cut.
      for (std::uint32_t& end : h.ends) end -= cut;
      h.firstId += std::int64_t(dead);
    }
  }
  if (h.rows() == 0) h.firstId = first;

  const std::int64_t id = _buffer.idAt(index);
  std::span<const std::uint8_t> bytes;
  // Row 0 with a summary of 5 units and a detail of 3 has the ends 5 and 8, and the summary of row
  // 1 starts at 8. `bytes` is captured by reference and must be filled before this is called.
  const auto countCached = [&](std::size_t row) {
    const std::uint32_t from = row == 0 ? 0 : h.ends[2 * row - 1];
    const std::uint32_t middle = h.ends[2 * row];
    const std::uint32_t to = h.ends[2 * row + 1];
    // Summary, bytes, detail is also the order in `_scan` and in the uncached count below. It must
    // stay the same everywhere, because a position's ordinal found by counting is used as an index
    // into the hits.
    int count = _scanUtf16(QStringView(h.units.data() + from, middle - from), Part::summary, hits);
    if (_bytes) count += _scanFrameBytes(bytes, hits);
    count += _scanUtf16(QStringView(h.units.data() + middle, to - middle), Part::detail, hits);
    return count;
  };
  if (id >= h.firstId && std::uint64_t(id - h.firstId) < h.rows()) {
    if (!_buffer.frameBytesAt(index, bytes)) return std::nullopt;
    return countCached(std::size_t(id - h.firstId));
  }
  // Painting does not fill the cache; `_scan` then falls back to the built row.
  if (hits || !_buffer.frameAt(index, _summary, _detail, bytes)) return std::nullopt;
  const std::size_t detailSize = _detail ? _detail->size() : 0;
  // Ids below `next` were answered from the cache above, so the unsigned difference that follows
  // cannot wrap when `id` is at or past `firstId`. With `firstId` 100, 5 rows cached and id 108,
  // `next` is 105 and rows 105 to 107 get empty texts.
  const std::size_t next = std::size_t(h.firstId) + h.rows();
  // Rows between the last cached and this one (notices) keep empty texts, so that ids stay
  // consecutive; a row further on than that, or past the bound, is described and not kept.
  if (id >= h.firstId && std::size_t(id) - next <= 64 &&
      h.units.size() + _summary.size() + detailSize <= kHeadlineUnits) {
    while (h.rows() < std::size_t(id - h.firstId)) {
      const std::uint32_t end = std::uint32_t(h.units.size());
      h.ends.push_back(end);
      h.ends.push_back(end);
    }
    const auto append = [&](std::string_view utf8) {
      // UTF-16 never takes more units than UTF-8 bytes.
      const std::size_t at = h.units.size();
      if (h.units.capacity() < at + utf8.size()) {
        // Grown by doubling, but never past the bound.
        h.units.reserve(std::min(std::max(2 * h.units.capacity(), at + utf8.size()), kHeadlineUnits));
      }
      h.units.resize(at + utf8.size());
      auto* start = reinterpret_cast<QChar*>(h.units.data() + at);
      const QChar* end = _decoder.appendToBuffer(start, QByteArrayView(utf8.data(), qsizetype(utf8.size())));
      h.units.resize(at + std::size_t(end - start));
      h.ends.push_back(std::uint32_t(h.units.size()));
    };
    append(_summary);
    append(_detail ? std::string_view(*_detail) : std::string_view());
    // The filler rows and the two ends just appended make this row the last one cached.
    return countCached(h.rows() - 1);
  }
  int count = _scanText(_summary, Part::summary, nullptr);
  if (_bytes) count += _scanFrameBytes(bytes, nullptr);
  if (_detail) count += _scanText(*_detail, Part::detail, nullptr);
  return count;
}

// Tries the cheapest source first and builds the row only when the others decline. Rows other than
// hex ignore `carryIn` and hand on no carry, since a hex match cannot run through them.
OutputSearch::Scan OutputSearch::_scan(std::size_t index, std::size_t carryIn, std::vector<Hit>* hits) const {
  // Hex rows are read straight from the buffer's store, closed or open.
  Spill spill;
  HexView hex;
  if (_buffer.hexAt(index, hex, spill)) return _scanHex(index, hex, carryIn, hits);
  Scan scan;
  // Counting reads closed text, notice and frame rows straight from the buffer, without building
  // them; the rows on screen (`hits`) are built already, for the paint.
  if (hits == nullptr) {
    _rowText.clear();
    if (_buffer.textAt(index, _rowText)) {
      scan.tally.count = std::uint32_t(_scanText(_rowText, Part::text, hits));
      return scan;
    }
  }
  if (const auto count = _scanFrame(index, hits)) {
    scan.tally.count = std::uint32_t(*count);
    return scan;
  }
  const TerminalRow& row = _buffer.rowAt(index);
  if (const auto* text = row.asText()) {
    scan.tally.count = std::uint32_t(_scanText(text->text, Part::text, hits));
  } else if (const auto* notice = row.asNotice()) {
    scan.tally.count = std::uint32_t(_scanText(notice->text, Part::text, hits));
  } else if (const auto* protocol = row.asProtocol()) {
    const ProtocolFrame& frame = protocol->frame;
    int count = _scanText(frame.summary(), Part::summary, hits);
    if (_bytes) count += _scanFrameBytes(frame.bytes(), hits);
    if (frame.detail()) count += _scanText(*frame.detail(), Part::detail, hits);
    scan.tally.count = std::uint32_t(count);
  }
  return scan;
}

// A needle of 3 bytes that starts on the last byte of a full row leaves a carry of 2. The next row
// then skips its first 2 bytes and searches from the third, which keeps matches from overlapping
// across lines.
OutputSearch::Scan OutputSearch::_scanHex(std::size_t index, const HexView& hex, std::size_t carryIn,
                                          std::vector<Hit>* hits) const {
  Scan scan;
  const std::span<const std::uint8_t> bytes = hex.bytes;
  const std::size_t size = bytes.size();
  // A match that began in the line before covers the first bytes of this one. (The first row
  // held trusts the carry: the line it continued may have been trimmed.)
  bool joined = carryIn > 0;
  if (joined && index > 0) {
    Spill spill;
    HexView before;
    joined = _buffer.hexAt(index - 1, before, spill) && continues(before, hex);
  }
  const std::size_t carry = joined ? carryIn : 0;
  const std::size_t skip = std::min(carry, size);
  scan.tally.skip = std::uint8_t(skip);
  if (hits && skip > 0) hits->push_back({Part::bytes, 0, int(skip), false});
  // The earlier match covers this whole row, so no match can start here and the rest of the carry
  // goes on to the next row.
  if (carry >= size) {
    scan.carry = carry - size;
    return scan;
  }
  const std::size_t needle = _needleSize();
  if (needle == 0) return scan;
  const std::uint8_t first = _bytes ? (*_bytes)[0] : (*_ascii)[0];
  std::size_t at = skip;
  while (at < size) {
    // The first unit decides most positions without walking into the next line.
    if (_unitOf[bytes[at]] != first) {
      ++at;
      continue;
    }
    const Verdict verdict = _matchAt(index, hex, at);
    if (verdict == Verdict::yes) {
      ++scan.tally.count;
      if (hits) hits->push_back({Part::bytes, int(at), int(std::min(at + needle, size)), false});
      at += needle;
    } else {
      // A match starting later would end later still, so after one `needMore` no position in this
      // row can give `yes`. The count holds complete matches only, and the row is scanned again on
      // the next `advance`.
      if (verdict == Verdict::needMore) scan.final = false;
      ++at;
    }
  }
  scan.carry = at > size ? at - size : 0;
  return scan;
}

// ---- the current match ----

std::optional<std::size_t> OutputSearch::currentRow() const {
  if (!_current) return std::nullopt;
  return _indexOfId(_current->rowId);
}

// Adds up the rows before the current one: with counts 2, 0, 3 and the second match of the third
// row current, the number is 2 + 0 + 1 + 1 = 4. The cost grows with the row's index.
std::uint64_t OutputSearch::currentNumber() const {
  const auto row = currentRow();
  if (!row) return 0;
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < *row; ++i) before += _countAt(i);
  return before + std::uint64_t(_current->ordinal) + 1;
}

// `index` may equal the row count, as `previous` uses it: the forward loop then does nothing and
// the backward loop finds the last match. Going back, the last match of a row is taken, as it lies
// nearest to `index`.
bool OutputSearch::selectNear(std::size_t index) {
  const std::size_t rows = _buffer.rowCount();
  const std::size_t closed = _closedCount();
  for (std::size_t i = index; i < rows; ++i) {
    if (_countAt(i) > 0) {
      _current = Position{_idOf(i, closed), 0};
      return true;
    }
  }
  for (std::size_t i = std::min(index, rows); i-- > 0;) {
    if (const std::uint32_t count = _countAt(i)) {
      _current = Position{_idOf(i, closed), int(count) - 1};
      return true;
    }
  }
  _current.reset();
  return false;
}

bool OutputSearch::next() {
  const std::size_t closed = _closedCount();
  const auto row = currentRow();
  if (!row) return selectNear(0);
  if (std::uint32_t(_current->ordinal + 1) < _countAt(*row)) {
    ++_current->ordinal;
    return true;
  }
  const std::size_t rows = _buffer.rowCount();
  // The last step comes back to the starting row itself, so a buffer with matches in one row only
  // still wraps round to its first match. From row 3 of 5 the order is 4, 0, 1, 2, 3.
  for (std::size_t step = 1; step <= rows; ++step) {
    const std::size_t i = (*row + step) % rows;
    if (_countAt(i) > 0) {
      _current = Position{_idOf(i, closed), 0};
      return true;
    }
  }
  return false;
}

bool OutputSearch::previous() {
  const std::size_t rows = _buffer.rowCount();
  const std::size_t closed = _closedCount();
  const auto row = currentRow();
  if (!row) return selectNear(rows);
  // The upper check matters when the row's count has shrunk: stepping back is allowed only if the
  // new ordinal is below the count.
  if (_current->ordinal > 0 && std::uint32_t(_current->ordinal) <= _countAt(*row)) {
    --_current->ordinal;
    return true;
  }
  for (std::size_t step = 1; step <= rows; ++step) {
    // `rows` is added before subtracting because the indexes are unsigned and would wrap below
    // zero.
    const std::size_t i = (*row + rows - step) % rows;
    if (const std::uint32_t count = _countAt(i)) {
      _current = Position{_idOf(i, closed), int(count) - 1};
      return true;
    }
  }
  return false;
}

// Runs after each counting pass, as a recount can leave the current row with fewer matches than
// the ordinal needs. The ordinal is then lowered to the row's last match, or the nearest row with
// a match is chosen, looking forward first.
void OutputSearch::_fixCurrent() {
  if (!_current) return;
  const auto row = currentRow();
  if (!row) {
    // Its row was trimmed away: the oldest match left takes its place.
    selectNear(0);
    return;
  }
  const std::uint32_t count = _countAt(*row);
  if (std::uint32_t(_current->ordinal) < count) return;
  if (count > 0) {
    _current->ordinal = int(count) - 1;
  } else {
    selectNear(*row);
  }
}

// ---- highlighting ----

std::vector<OutputSearch::Hit> OutputSearch::hits(std::size_t index) const {
  std::vector<Hit> out;
  if (!isActive()) return out;
  const Tally* tally = _tallyAt(index);
  if (!tally) return out;
  // The stored skip is enough as the carry: the scan cuts the carry to the row's size anyway, so
  // the hits start at the same bytes as when the row was counted.
  _scan(index, tally->skip, &out);
  if (!_current) return out;
  const std::size_t closed = _closedCount();
  const std::int64_t id = _idOf(index, closed);
  std::size_t own = 0;
  if (tally->skip > 0 && !out.empty()) {
    // The carried bytes belong to the last match of the nearest row before with a match.
    own = 1;
    const std::size_t reach = _needleSize() + 1;
    for (std::size_t back = 1; back <= std::min(index, reach); ++back) {
      if (const std::uint32_t count = _countAt(index - back)) {
        // Only the last match of a row can run past its end, so the carried bytes are current
        // exactly when that match is.
        out.front().current = *_current == Position{_idOf(index - back, closed), int(count) - 1};
        break;
      }
    }
  }
  if (_current->rowId == id) {
    const std::size_t at = own + std::size_t(_current->ordinal);
    if (at < out.size()) out[at].current = true;
  }
  return out;
}

}  // namespace quorl
