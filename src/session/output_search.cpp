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
bool continues(const TerminalRow& row, const TerminalRow& next) {
  const HexDumpRow* a = row.asHex();
  const HexDumpRow* b = next.asHex();
  return a && b && row.kind == next.kind && a->size == HexDumpRow::kWidth && b->offset == a->offset + a->size;
}

// Whether bytes still to come may continue the last row `row` of the output.
bool mayGrow(const TerminalRow& row) {
  const HexDumpRow* hex = row.asHex();
  return hex && (row.id < 0 || hex->size == HexDumpRow::kWidth);
}

char asciiUnit(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? char(byte) : '.'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

OutputSearch::OutputSearch(const TerminalBuffer& buffer) : _buffer(buffer) {}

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

std::int64_t OutputSearch::_idOf(std::size_t index, std::size_t closed) const {
  if (index < closed) return _buffer.idAt(index);
  return closed > 0 ? _buffer.idAt(closed - 1) + 1 : kLoneOpenRowId;
}

std::optional<std::size_t> OutputSearch::_indexOfId(std::int64_t id) const {
  if (const auto index = _buffer.indexOfId(id)) return index;
  const std::size_t rows = _buffer.rowCount();
  if (rows > 0 && _buffer.idAt(rows - 1) < 0 && id == _idOf(rows - 1, rows - 1)) return rows - 1;
  return std::nullopt;
}

const OutputSearch::Tally* OutputSearch::_tallyAt(std::size_t index) const {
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
  std::size_t carry = _carry;
  bool settled = true;
  std::size_t counted = 0;
  for (std::size_t i = _final; i < closed; ++i) {
    if (settled && counted >= rowBudget) {
      _tallies.resize(_final);
      _complete = false;
      _fixCurrent();
      return false;
    }
    const Scan scan = _scan(i, carry, nullptr);
    _tallies.push_back(scan.tally);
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
  if (_bytes) return byte == (*_bytes)[k];
  const char unit = asciiUnit(byte);
  return std::uint8_t(_caseSensitive ? unit : lowerAscii(unit)) == (*_ascii)[k];
}

OutputSearch::Verdict OutputSearch::_matchAt(std::size_t index, std::size_t position) const {
  const std::size_t rows = _buffer.rowCount();
  const TerminalRow* row = &_buffer.rowAt(index);
  const HexDumpRow* hex = row->asHex();
  std::size_t at = position;
  const std::size_t size = _needleSize();
  for (std::size_t k = 0; k < size; ++k) {
    while (at >= hex->size) {
      // The match runs on into the next dump line, if there is one.
      if (index + 1 >= rows) return mayGrow(*row) ? Verdict::needMore : Verdict::no;
      const TerminalRow& next = _buffer.rowAt(index + 1);
      if (!continues(*row, next)) return Verdict::no;
      ++index;
      row = &next;
      hex = next.asHex();
      at = 0;
    }
    if (!_unitEquals(hex->data[at], k)) return Verdict::no;
    ++at;
  }
  return Verdict::yes;
}

int OutputSearch::_scanText(std::string_view utf8, Part part, std::vector<Hit>* hits) const {
  if (utf8.empty()) return 0;
  // Decoded into the same storage every time; UTF-16 never takes more units than UTF-8 bytes.
  _utf16.resize(qsizetype(utf8.size()));
  const QChar* end = _decoder.appendToBuffer(_utf16.data(), QByteArrayView(utf8.data(), qsizetype(utf8.size())));
  const QStringView text(_utf16.constData(), end - _utf16.constData());
  int count = 0;
  for (qsizetype at = _matcher.indexIn(text); at >= 0; at = _matcher.indexIn(text, at + _text.size())) {
    ++count;
    if (hits) hits->push_back({part, int(at), int(at + _text.size()), false});
  }
  return count;
}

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

OutputSearch::Scan OutputSearch::_scan(std::size_t index, std::size_t carryIn, std::vector<Hit>* hits) const {
  Scan scan;
  // Counting reads closed text, notice and frame rows straight from the buffer, without building
  // them; the rows on screen (`hits`) are built already, for the paint.
  _rowText.clear();
  const bool direct = hits == nullptr && !_buffer.isHexAt(index);
  if (direct && _buffer.textAt(index, _rowText)) {
    scan.tally.count = std::uint32_t(_scanText(_rowText, Part::text, hits));
    return scan;
  }
  std::span<const std::uint8_t> frameBytes;
  if (direct && _buffer.frameAt(index, _summary, _detail, frameBytes)) {
    int count = _scanText(_summary, Part::summary, hits);
    if (_bytes) count += _scanFrameBytes(frameBytes, hits);
    if (_detail) count += _scanText(*_detail, Part::detail, hits);
    scan.tally.count = std::uint32_t(count);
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
  } else if (const auto* hex = row.asHex()) {
    const std::size_t size = hex->size;
    // A match that began in the line before covers the first bytes of this one. (The first row
    // held trusts the carry: the line it continued may have been trimmed.)
    const bool joined = index == 0 ? carryIn > 0 : continues(_buffer.rowAt(index - 1), row);
    const std::size_t carry = joined ? carryIn : 0;
    const std::size_t skip = std::min(carry, size);
    scan.tally.skip = std::uint8_t(skip);
    if (hits && skip > 0) hits->push_back({Part::bytes, 0, int(skip), false});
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
      const std::uint8_t byte = hex->data[at];
      const char unit = asciiUnit(byte);
      if (_bytes ? byte != first : std::uint8_t(_caseSensitive ? unit : lowerAscii(unit)) != first) {
        ++at;
        continue;
      }
      const Verdict verdict = _matchAt(index, at);
      if (verdict == Verdict::yes) {
        ++scan.tally.count;
        if (hits) hits->push_back({Part::bytes, int(at), int(std::min(at + needle, size)), false});
        at += needle;
      } else {
        if (verdict == Verdict::needMore) scan.final = false;
        ++at;
      }
    }
    scan.carry = at > size ? at - size : 0;
  }
  return scan;
}

// ---- the current match ----

std::optional<std::size_t> OutputSearch::currentRow() const {
  if (!_current) return std::nullopt;
  return _indexOfId(_current->rowId);
}

std::uint64_t OutputSearch::currentNumber() const {
  const auto row = currentRow();
  if (!row) return 0;
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < *row; ++i) before += _countAt(i);
  return before + std::uint64_t(_current->ordinal) + 1;
}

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
  if (_current->ordinal > 0 && std::uint32_t(_current->ordinal) <= _countAt(*row)) {
    --_current->ordinal;
    return true;
  }
  for (std::size_t step = 1; step <= rows; ++step) {
    const std::size_t i = (*row + rows - step) % rows;
    if (const std::uint32_t count = _countAt(i)) {
      _current = Position{_idOf(i, closed), int(count) - 1};
      return true;
    }
  }
  return false;
}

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
