#include "session/terminal_buffer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "protocol/dav_lens.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace quorl {

namespace {

constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kCrByte[] = {kCr};
constexpr std::size_t kHexColumnWidth = 47;  // characters: 16 bytes as "XX " less the last blank
constexpr std::size_t kHistoryPieceBytes = 64 * 1024;  // the largest record of the history
constexpr int kNoticeStore = 2;  // the store of the notices' texts

int directionIndex(RowKind kind) { return kind == RowKind::tx ? 1 : 0; }

RowTime systemNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Index of the first byte at or after `from` that equals `a` or `b`; `bytes.size()` if none.
// Under a flood of text this scan is most of the buffer's work, so it looks at 32 bytes a step
// where the processor has SSE2 (every x86-64 one does).
std::size_t findEither(std::span<const std::uint8_t> bytes, std::size_t from, std::uint8_t a,
                       std::uint8_t b) {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
  const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
  const auto hits = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, wantA), _mm_cmpeq_epi8(v, wantB))));
  };
  while (from + 32 <= n) {
    const std::uint32_t mask = hits(from) | (hits(from + 16) << 16);
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
    from += 32;
  }
  if (from + 16 <= n) {
    if (const std::uint32_t mask = hits(from); mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
    from += 16;
  }
#endif
  while (from < n && p[from] != a && p[from] != b) ++from;
  return from;
}

std::span<const std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::size_t from,
                                    std::size_t to) {
  return bytes.subspan(from, to - from);
}

void appendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Where decoding of `bytes` can stop without cutting a character that later bytes may complete:
// before the last lead byte of a multi-byte UTF-8 sequence among the last four bytes. Decoding
// up to there and decoding the rest later gives the same text as decoding all at once.
std::size_t utf8StableEnd(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const std::uint8_t b = bytes[n - back];
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    return b >= 0xC0 ? n - back : n;
  }
  return n;
}

// Where a full row of UTF-8 bytes can be cut without splitting a character: before a lead byte
// among the last three whose sequence is not complete yet; at the end otherwise (malformed bytes
// are cut anywhere: they decode the same on either side).
std::size_t utf8CutPoint(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const std::uint8_t b = bytes[n - back];
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    const std::size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3
                               : b >= 0xC2 && b <= 0xDF ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

void appendHexRow(const TerminalRow& row, const HexDumpRow& hex, std::string& out) {
  out += row.kind == RowKind::tx ? "> " : "< ";
  out += Bytes::offset(hex.offset);
  out += "  ";
  std::string column = Bytes::toHexString(hex.bytes());
  if (column.size() < kHexColumnWidth) column.resize(kHexColumnWidth, ' ');
  out += column;
  out += "  ";
  out += Bytes::toAsciiColumn(hex.bytes());
  out += '\n';
}

// A row in the export form, without its time stamp.
void appendRow(const TerminalRow& row, std::string& out) {
  if (const auto* text = row.asText()) {
    if (row.kind == RowKind::tx) out += ">> ";
    if (row.automatic) out += kAutomaticMark;
    out += text->text;
    out += '\n';
  } else if (const auto* notice = row.asNotice()) {
    out += "--- ";
    out += notice->text;
    out += '\n';
  } else if (const auto* hex = row.asHex()) {
    appendHexRow(row, *hex, out);
  } else if (const auto* frame = row.asProtocol()) {
    out += exportFrameRow(frame->frame, row.kind == RowKind::tx);
  }
}

}  // namespace

// ---- the byte store ----

void TerminalBuffer::ByteStore::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t used = static_cast<std::size_t>(_end - _first) - (_blocks.empty() ? 0 : (_blocks.size() - 1) * kBlockBytes);
    if (_blocks.empty() || used == kBlockBytes) {
      _blocks.push_back(_spare ? std::move(_spare) : std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes));
      if (_blocks.size() == 1) _first = _end - _end % kBlockBytes;
      continue;
    }
    const std::size_t take = std::min(kBlockBytes - used, bytes.size());
    std::memcpy(_blocks.back().get() + used, bytes.data(), take);
    _end += take;
    bytes = bytes.subspan(take);
  }
}

void TerminalBuffer::ByteStore::releaseBefore(std::uint64_t position) {
  while (!_blocks.empty() && _first + kBlockBytes <= position) {
    _spare = std::move(_blocks.front());
    _blocks.pop_front();
    _first += kBlockBytes;
  }
  if (_blocks.empty()) _first = _end - _end % kBlockBytes;
}

std::uint8_t TerminalBuffer::ByteStore::at(std::uint64_t position) const {
  const std::uint64_t at = position - _first;
  return _blocks[static_cast<std::size_t>(at / kBlockBytes)][at % kBlockBytes];
}

template <class Fn>
void TerminalBuffer::ByteStore::forEachPart(std::uint64_t from, std::size_t size, Fn&& fn) const {
  while (size > 0) {
    const std::uint64_t at = from - _first;
    const std::size_t offset = static_cast<std::size_t>(at % kBlockBytes);
    const std::size_t take = std::min(kBlockBytes - offset, size);
    fn(std::span<const std::uint8_t>(_blocks[static_cast<std::size_t>(at / kBlockBytes)].get() + offset, take), from);
    from += take;
    size -= take;
  }
}

std::span<const std::uint8_t> TerminalBuffer::ByteStore::view(std::uint64_t from, std::size_t size,
                                                              std::vector<std::uint8_t>& scratch) const {
  if (size == 0) return {};
  const std::uint64_t at = from - _first;
  const std::size_t offset = static_cast<std::size_t>(at % kBlockBytes);
  if (offset + size <= kBlockBytes) {
    return {_blocks[static_cast<std::size_t>(at / kBlockBytes)].get() + offset, size};
  }
  scratch.clear();
  forEachPart(from, size, [&](std::span<const std::uint8_t> part, std::uint64_t) {
    scratch.insert(scratch.end(), part.begin(), part.end());
  });
  return scratch;
}

std::span<const std::uint8_t> TerminalBuffer::ByteStore::view(std::uint64_t from, std::size_t size,
                                                              std::span<std::uint8_t> spill) const {
  if (size == 0) return {};
  const std::uint64_t at = from - _first;
  const std::size_t offset = static_cast<std::size_t>(at % kBlockBytes);
  if (offset + size <= kBlockBytes) {
    return {_blocks[static_cast<std::size_t>(at / kBlockBytes)].get() + offset, size};
  }
  std::size_t filled = 0;
  forEachPart(from, size, [&](std::span<const std::uint8_t> part, std::uint64_t) {
    std::memcpy(spill.data() + filled, part.data(), part.size());
    filled += part.size();
  });
  return spill.first(size);
}

// ---- the ring of row records ----

void TerminalBuffer::RowRing::Free::operator()(RowRecord* p) const { std::free(p); }

TerminalBuffer::RowRing::RowRing(RowRing&& other) noexcept { *this = std::move(other); }

TerminalBuffer::RowRing& TerminalBuffer::RowRing::operator=(RowRing&& other) noexcept {
  if (this == &other) return *this;
  _slots = std::move(other._slots);
  _capacity = std::exchange(other._capacity, 0);
  _head = std::exchange(other._head, 0);
  _size = std::exchange(other._size, 0);
  return *this;
}

void TerminalBuffer::RowRing::_grow(std::size_t limit) {
  // Grows by doubling, but not past the row limit (plus the one row that triggers a trim).
  std::size_t capacity = std::max<std::size_t>(64, _capacity * 2);
  if (limit + 1 > _size) capacity = std::min(capacity, limit + 1);
  capacity = std::max(capacity, _size + 1);
  // Not value-initialised: the pages of the records not written yet are not touched.
  auto* slots = static_cast<RowRecord*>(std::malloc(capacity * sizeof(RowRecord)));
  if (slots == nullptr) throw std::bad_alloc();
  for (std::size_t i = 0; i < _size; ++i) slots[i] = (*this)[i];
  _slots.reset(slots);
  _capacity = capacity;
  _head = 0;
}

void TerminalBuffer::RowRing::clear() {
  _head = 0;
  _size = 0;
}

// ---- the buffer ----

TerminalBuffer::TerminalBuffer(DisplaySettings settings, Clock clock)
    : _settings(std::move(settings)), _clock(std::move(clock)) {}

TerminalBuffer::~TerminalBuffer() = default;

RowTime TerminalBuffer::_now() const { return _clock ? _clock() : systemNow(); }

// ---- feeding ----

void TerminalBuffer::feed(RowKind kind, std::span<const std::uint8_t> bytes, bool startNewRow,
                          bool automatic) {
  feed(kind, bytes, _now(), startNewRow, automatic);
}

void TerminalBuffer::feed(RowKind kind, std::span<const std::uint8_t> bytes, RowTime time,
                          bool startNewRow, bool automatic) {
  const TimedPiece piece{bytes, time};
  _feedAutomatic = automatic && startNewRow && kind == RowKind::tx;
  _feedTimed(kind, std::span(&piece, 1), startNewRow);
  _feedAutomatic = false;
}

void TerminalBuffer::feedPieces(RowKind kind, std::span<const std::span<const std::uint8_t>> pieces,
                                bool startNewRow) {
  const RowTime time = _now();
  std::vector<TimedPiece> timed;
  timed.reserve(pieces.size());
  for (const auto& piece : pieces) timed.push_back({piece, time});
  _feedTimed(kind, timed, startNewRow);
}

void TerminalBuffer::feedTimed(RowKind kind, std::span<const TimedPiece> pieces, bool startNewRow) {
  _feedTimed(kind, pieces, startNewRow);
}

void TerminalBuffer::_feedTimed(RowKind kind, std::span<const TimedPiece> pieces, bool startNewRow) {
  std::size_t size = 0;
  for (const auto& piece : pieces) size += piece.bytes.size();
  if (size == 0 || kind == RowKind::notice) return;
  (kind == RowKind::rx ? _rxBytes : _txBytes) += size;
  ByteStore& store = _storeOf(kind);
  const std::uint64_t first = store.end();
  for (const TimedPiece& piece : pieces) store.append(piece.bytes);
  // Recorded in records of at most 64 KiB: the history then never holds more than maxBytes,
  // even after one huge chunk. Small pieces share a record, which notes where each piece of
  // another time begins. Replaying the records in order shows what the pieces show.
  std::vector<TimeMark> marks;
  Record record{};
  bool open = false;
  bool firstRecord = true;
  const auto keep = [&] {
    record.marks = static_cast<std::uint32_t>(marks.size());
    _record(record, marks);
    marks.clear();
    open = false;
    firstRecord = false;
  };
  std::uint64_t at = first;
  for (const TimedPiece& timed : pieces) {
    std::size_t left = timed.bytes.size();
    while (left > 0) {
      if (!open) {
        record = Record{timed.time, at, 0, 0, kind, startNewRow && firstRecord, _feedAutomatic && firstRecord};
        open = true;
      } else if ((marks.empty() ? record.time : marks.back().time) != timed.time) {
        marks.push_back({record.size, timed.time});
      }
      const std::size_t take = std::min(kHistoryPieceBytes - record.size, left);
      record.size += static_cast<std::uint32_t>(take);
      at += take;
      left -= take;
      if (record.size == kHistoryPieceBytes) keep();
    }
  }
  if (open) keep();
  ++_revision;
  if (kind == RowKind::tx && !_settings.showTx) {
    _release();  // kept in the history only
    return;
  }
  if (startNewRow) _closeOpenRow(pieces.front().time);
  if (startNewRow && kind == RowKind::tx) _txAutomatic = _feedAutomatic;
  at = first;
  for (const TimedPiece& piece : pieces) {
    if (!piece.bytes.empty()) _append(kind, piece.time, piece.bytes, at);
    at += piece.bytes.size();
  }
  _release();
}

void TerminalBuffer::addNotice(std::string_view text) {
  const RowTime time = _now();
  ByteStore& store = _stores[kNoticeStore];
  const std::uint64_t start = store.end();
  store.append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  const auto size = static_cast<std::uint32_t>(text.size());
  _record(Record{time, start, size, 0, RowKind::notice, false, false}, {});
  _pushNotice(time, start, size);
  ++_revision;
  _release();
}

void TerminalBuffer::_pushNotice(RowTime time, std::uint64_t start, std::uint32_t size) {
  _flushPending(time);
  _flushHexPending(time);
  _push(RowRecord{time, start, size, static_cast<std::uint8_t>(RowKind::notice), RowType::notice, 0});
}

// A notice's text counts like data, so that a flood of notices is bounded as well; so do the
// times of the pieces, so that a flood of tiny chunks is too.
void TerminalBuffer::_record(const Record& record, std::span<const TimeMark> marks) {
  const auto size = [](const Record& r) { return r.size + r.marks * sizeof(TimeMark); };
  _historyBytes += size(record);
  _history.push_back(record);
  _marks.insert(_marks.end(), marks.begin(), marks.end());
  const auto limit = static_cast<std::uint64_t>(std::max(_settings.maxBytes, 0));
  while (_historyBytes > limit && _history.size() >= 2) {
    const Record& oldest = _history.front();
    _historyBytes -= size(oldest);
    _historyFloor[static_cast<int>(oldest.kind)] = oldest.start + oldest.size;
    _marks.erase(_marks.begin(), _marks.begin() + oldest.marks);
    _history.pop_front();
  }
}

// The most bytes of a store that its rows may keep: far more than rows within the limits span
// (their bytes, line breaks and the bytes a mode drops around them), so that only lines padded
// with megabytes of dropped CR or LF bytes meet it.
std::uint64_t TerminalBuffer::_spanLimit() const {
  return 2 * (static_cast<std::uint64_t>(std::max(_settings.maxBytes, 0)) + kMaxTextRowBytes) +
         2 * static_cast<std::uint64_t>(std::max(_settings.maxRows, 0));
}

void TerminalBuffer::_release() {
  const std::uint64_t limit = _spanLimit();
  for (int s = 0; s < kStores; ++s) {
    const std::uint64_t end = _stores[s].end();
    std::uint64_t floor = std::min(_historyFloor[s], end);
    if (_rowsHeld[s] > 0) {
      if (end - _rowFloor[s] > limit) _dropRowsBefore(s, end - limit);
      floor = std::min(floor, _rowFloor[s]);
    }
    // Without a closed row of the store held, what is still open pins its bytes.
    const auto kind = static_cast<RowKind>(s);
    if (_pendingKind == kind && !_pendingBytes.empty()) floor = std::min(floor, _pendingStart);
    if (_pendingKind == kind && _pendingCr && _settings.newlineMode == NewlineMode::crlf) {
      floor = std::min(floor, _pendingCrAt);  // it enters the row if no LF follows
    }
    if (_hexKind == kind && _hexRow.size > 0) floor = std::min(floor, _hexStart);
    if (s < 2 && _lenses[s]) floor = std::min(floor, _lensTimes[s].base + _lensTimes[s].consumed);
    _stores[s].releaseBefore(floor);
  }
}

// Drops the rows (and every older row) of store `s` that begin before `position`, and notes
// where the oldest row of the store left begins.
void TerminalBuffer::_dropRowsBefore(int s, std::uint64_t position) {
  std::size_t last = 0;  // rows to drop
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    const RowRecord& row = _rows[i];
    if (row.kind != s) continue;
    if (row.start >= position) break;
    last = i + 1;
  }
  for (std::size_t i = 0; i < last; ++i) _dropFront();
  std::uint64_t oldest = _stores[s].end();
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    if (_rows[i].kind == s) {
      oldest = _rows[i].start;
      break;
    }
  }
  _rowFloor[s] = std::max(_rowFloor[s], oldest);
}

void TerminalBuffer::_dropFront() {
  const RowRecord& oldest = _rows.front();
  _rowBytes -= oldest.size;
  std::uint64_t& floor = _rowFloor[oldest.kind];
  floor = std::max(floor, oldest.start + oldest.size);
  --_rowsHeld[oldest.kind];
  _rows.popFront();
  ++_trimmedCount;
}

void TerminalBuffer::_push(const RowRecord& row) {
  _rowBytes += row.size;
  const std::uint8_t flags =
      row.kind == static_cast<std::uint8_t>(RowKind::tx) && _txAutomatic ? row.flags | kRowAutomatic : row.flags;
  _rows.push(row, flags, static_cast<std::size_t>(std::max(_settings.maxRows, 0)));
  ++_rowsHeld[row.kind];
  ++_nextId;
  _trim();
}

// Over either limit, the rows are cut to 90 % of it at once, so removing from the front is paid
// once per tenth. The byte limit keeps the newest row, however large.
void TerminalBuffer::_trim() {
  const auto rowLimit = static_cast<std::size_t>(std::max(_settings.maxRows, 0));
  const auto byteLimit = static_cast<std::uint64_t>(std::max(_settings.maxBytes, 0));
  if (_rows.size() <= rowLimit && _rowBytes <= byteLimit) return;
  const auto dropFront = [this] { _dropFront(); };
  if (_rows.size() > rowLimit) {
    const std::size_t excess = std::min(_rows.size(), _rows.size() - rowLimit + rowLimit / 10);
    for (std::size_t i = 0; i < excess; ++i) dropFront();
  }
  if (_rowBytes > byteLimit) {
    const std::uint64_t target = byteLimit - byteLimit / 10;
    while (_rows.size() > 1 && _rowBytes > target) dropFront();
  }
}

void TerminalBuffer::_append(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes,
                             std::uint64_t pos) {
  switch (_settings.viewMode) {
    case ViewMode::text: _appendText(kind, time, bytes, pos); break;
    case ViewMode::hex: _appendHex(kind, time, bytes, pos); break;
    case ViewMode::protocol: _appendProtocol(kind, time, bytes, pos); break;
  }
}

void TerminalBuffer::_closeOpenRow(RowTime now) {
  switch (_settings.viewMode) {
    case ViewMode::text: _flushPending(now); break;
    case ViewMode::hex: _flushHexPending(now); break;
    case ViewMode::protocol: break;  // a frame being assembled stays in its lens
  }
}

// ---- text view ----

// The bytes inside a line that the newline mode leaves out of the text.
bool TerminalBuffer::_dropsByte(std::uint8_t byte) const {
  switch (_settings.newlineMode) {
    case NewlineMode::lf: return byte == kCr;
    case NewlineMode::cr: return byte == kLf;
    case NewlineMode::any: return byte == kCr || byte == kLf;
    case NewlineMode::crlf: return false;
  }
  return false;
}

// A row's time is the arrival time of its first byte: the walkers below note it as the first byte
// after a row's end enters the next row (a byte the mode drops and a CR still waiting for its LF
// included; an LF that only completes the CR LF of the row before is that row's).
void TerminalBuffer::_appendText(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes,
                                 std::uint64_t pos) {
  if (_pendingKind && *_pendingKind != kind) _flushPending(time);
  _pendingKind = kind;
  switch (_settings.newlineMode) {
    case NewlineMode::lf: _appendTextLf(time, bytes, pos, kLf, kCr); break;
    case NewlineMode::cr: _appendTextLf(time, bytes, pos, kCr, kLf); break;
    case NewlineMode::crlf: _appendTextCrLf(time, bytes, pos); break;
    case NewlineMode::any: _appendTextAny(time, bytes, pos); break;
  }
  // A line whose bytes (the dropped ones included) span more than a store may keep is cut here.
  if (!_pendingBytes.empty() && pos + bytes.size() - _pendingStart > _spanLimit()) _flushPending(time);
}

void TerminalBuffer::_pushText(std::uint64_t start, std::uint64_t end, bool complete, RowTime time) {
  _push(RowRecord{time, start, static_cast<std::uint32_t>(end - start),
                  static_cast<std::uint8_t>(_pendingKind.value_or(RowKind::rx)), RowType::text,
                  complete ? kRowComplete : std::uint8_t{0}});
}

// Closes the open text row as complete; its bytes are the open ones followed by `tail` (at
// `pos`). A line that lies wholly inside the chunk is not copied at all.
void TerminalBuffer::_emitLine(RowTime time, std::span<const std::uint8_t> tail, std::uint64_t pos) {
  std::uint64_t start = pos;
  std::uint64_t end = pos + tail.size();
  if (!_pendingBytes.empty() || tail.size() > kMaxTextRowBytes) {
    _appendPending(time, tail, pos);
    start = _pendingStart;
    end = _pendingEnd;
    _clearPendingBytes();
  }
  const RowTime rowTime = _pendingTime.value_or(time);
  _pendingTime.reset();  // the next row begins with the next byte, whenever it arrives
  _pushText(start, end, true, rowTime);
}

// Adds bytes of the line to the open row. A row that is full is closed as incomplete before more
// enters it; the rest of the line continues on a new row.
void TerminalBuffer::_appendPending(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  while (!bytes.empty()) {
    if (_pendingBytes.size() >= kMaxTextRowBytes) _cutPending(time);
    if (_pendingBytes.empty()) _pendingStart = pos;
    const std::size_t take = std::min(kMaxTextRowBytes - _pendingBytes.size(), bytes.size());
    appendBytes(_pendingBytes, bytes.first(take));
    bytes = bytes.subspan(take);
    pos += take;
    _pendingEnd = pos;
    _pendingLastTime = time;
  }
}

std::uint64_t TerminalBuffer::_pendingTailStart(std::size_t count) const {
  const ByteStore& store = _storeOf(*_pendingKind);
  std::uint64_t at = _pendingEnd;
  while (count > 0 && at > _pendingStart) {
    --at;
    if (!_dropsByte(store.at(at))) --count;
  }
  return at;
}

// Closes the full open row as incomplete. In UTF-8 the bytes of a character that is not complete
// yet stay open, to be decoded with the rest of it, and the new row takes their time; otherwise
// the line goes on with this chunk, whose time the new row takes. Its kind and a CR waiting for
// its LF stay.
void TerminalBuffer::_cutPending(RowTime time) {
  const std::span<const std::uint8_t> bytes(_pendingBytes);
  const std::size_t cut =
      _settings.encoding == TextEncoding::utf8 ? utf8CutPoint(bytes) : bytes.size();
  const std::size_t left = bytes.size() - cut;
  const std::uint64_t end = left == 0 ? _pendingEnd : _pendingTailStart(left);
  _pushText(_pendingStart, end, false, _pendingTime.value_or(time));
  _pendingBytes.erase(_pendingBytes.begin(), _pendingBytes.begin() + static_cast<std::ptrdiff_t>(cut));
  _pendingStart = end;
  _pendingText.clear();
  _pendingDecoded = 0;
  _pendingTime = _pendingBytes.empty() ? time : _pendingLastTime;
}

// One break byte `end` ends a row and `dropped` never enters one (modes lf and cr).
void TerminalBuffer::_appendTextLf(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos,
                                   std::uint8_t end, std::uint8_t dropped) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!_pendingTime) _pendingTime = time;
    const std::size_t j = findEither(bytes, i, end, dropped);
    if (j == bytes.size()) {
      _appendPending(time, slice(bytes, i, j), pos + i);
      break;
    }
    if (bytes[j] == end) {
      _emitLine(time, slice(bytes, i, j), pos + i);
    } else {
      _appendPending(time, slice(bytes, i, j), pos + i);
    }
    i = j + 1;
  }
}

// CR LF ends a row; a CR not followed by LF and an LF without CR are part of the text. A CR at
// the end of a chunk waits in `_pendingCr`, so CR LF split across chunks is still one break.
void TerminalBuffer::_appendTextCrLf(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!_pendingTime) _pendingTime = time;
    if (_pendingCr) {
      if (bytes[i] == kLf) {
        _pendingCr = false;
        _emitLine(time, {}, pos + i);
        ++i;
        continue;
      }
      _appendPending(time, kCrByte, _pendingCrAt);  // the earlier CR was not part of a pair
      if (bytes[i] == kCr) {
        _pendingCrAt = pos + i;
        ++i;  // this CR waits in its place
        continue;
      }
      _pendingCr = false;
    }
    const std::size_t j = findEither(bytes, i, kCr, kCr);
    if (j + 1 < bytes.size() && bytes[j + 1] == kLf) {
      _emitLine(time, slice(bytes, i, j), pos + i);
      i = j + 2;
      continue;
    }
    _appendPending(time, slice(bytes, i, j), pos + i);
    if (j < bytes.size()) {
      _pendingCr = true;
      _pendingCrAt = pos + j;
    }
    i = j + 1;
  }
}

// CR, LF and CR LF each end a row; an LF right after a CR (in this chunk or the last) is dropped.
void TerminalBuffer::_appendTextAny(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (_pendingCr && bytes[i] == kLf) {
      _pendingCr = false;
      ++i;
      continue;
    }
    _pendingCr = false;
    if (!_pendingTime) _pendingTime = time;
    const std::size_t j = findEither(bytes, i, kCr, kLf);
    if (j == bytes.size()) {
      _appendPending(time, slice(bytes, i, j), pos + i);
      break;
    }
    _emitLine(time, slice(bytes, i, j), pos + i);
    _pendingCr = bytes[j] == kCr;  // nothing of it enters a row: its place need not be kept
    i = j + 1;
  }
}

std::string TerminalBuffer::_decodePending(bool take) const {
  const std::span<const std::uint8_t> bytes(_pendingBytes);
  const std::size_t stable =
      _settings.encoding == TextEncoding::utf8 ? utf8StableEnd(bytes) : bytes.size();
  if (stable > _pendingDecoded) {
    appendForDisplay(_settings.encoding, bytes.subspan(_pendingDecoded, stable - _pendingDecoded),
                     _pendingText);
    _pendingDecoded = stable;
  }
  std::string text = take ? std::move(_pendingText) : _pendingText;
  if (_pendingDecoded < bytes.size()) {
    appendForDisplay(_settings.encoding, bytes.subspan(_pendingDecoded), text);
  }
  return text;
}

void TerminalBuffer::_clearPendingBytes() {
  _pendingBytes.clear();
  _pendingText.clear();
  _pendingDecoded = 0;
}

void TerminalBuffer::_flushPending(RowTime now) {
  if (_pendingKind && !_pendingBytes.empty()) {
    _pushText(_pendingStart, _pendingEnd, false, _pendingTime.value_or(now));
  }
  _clearPendingBytes();
  _pendingKind.reset();
  _pendingTime.reset();
  _pendingCr = false;  // a CR waiting for its LF is forgotten
}

// ---- hex view ----

void TerminalBuffer::_appendHex(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes,
                                std::uint64_t pos) {
  if (_hexKind && *_hexKind != kind) _flushHexPending(time);
  _hexKind = kind;
  const int d = directionIndex(kind);
  std::uint64_t& offset = _hexOffsets[d];
  _hexBase[d] = pos - offset;  // every byte of the direction enters its hex rows, in order
  const auto type = static_cast<std::uint8_t>(kind);
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!_hexTime) _hexTime = time;  // a row's first byte: its time
    if (_hexRow.size == 0) _hexStart = pos + i;
    const std::size_t take = std::min(HexDumpRow::kWidth - _hexRow.size, bytes.size() - i);
    std::copy_n(bytes.data() + i, take, _hexRow.data.data() + _hexRow.size);
    _hexRow.size = static_cast<std::uint8_t>(_hexRow.size + take);
    offset += take;
    i += take;
    if (_hexRow.size == HexDumpRow::kWidth) {
      _push(RowRecord{_hexTime.value_or(time), _hexStart, HexDumpRow::kWidth, type, RowType::hex, 0});
      _hexRow.size = 0;
      _hexTime.reset();
    }
  }
}

void TerminalBuffer::_flushHexPending(RowTime now) {
  if (_hexKind && _hexRow.size > 0) {
    _push(RowRecord{_hexTime.value_or(now), _hexStart, _hexRow.size, static_cast<std::uint8_t>(*_hexKind),
                    RowType::hex, 0});
  }
  _hexRow.size = 0;
  _hexKind.reset();
  _hexTime.reset();
}

// ---- protocol view ----

void TerminalBuffer::_appendProtocol(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes,
                                     std::uint64_t pos) {
  const int d = directionIndex(kind);
  std::unique_ptr<DavLens>& lens = _lenses[d];
  LensTimes& times = _lensTimes[d];
  if (!lens) {
    lens = std::make_unique<DavLens>(kind == RowKind::tx);
    times = {};
    times.base = pos;
  }
  // The lens gives back every byte it was fed, in order, as frames and runs of junk; so a frame's
  // first byte is the one after the bytes of the frames before it.
  if (times.arrivals.empty() || times.arrivals.back().second != time) {
    times.arrivals.emplace_back(times.fed, time);
  }
  times.fed += bytes.size();
  _cuts.clear();
  lens->cut(bytes, _cuts);
  const auto type = static_cast<std::uint8_t>(kind);
  for (const DavCut& cut : _cuts) {
    while (times.arrivals.size() > 1 && times.arrivals[1].first <= times.consumed) {
      times.arrivals.pop_front();
    }
    const RowTime frameTime = times.arrivals.front().second;
    const std::uint64_t start = times.base + times.consumed;
    times.consumed += cut.size;
    _push(RowRecord{frameTime, start, cut.size, type, cut.junk ? RowType::junk : RowType::frame, 0});
  }
  while (times.arrivals.size() > 1 && times.arrivals[1].first <= times.consumed) {
    times.arrivals.pop_front();
  }
}

// ---- settings, rebuild, clear ----

void TerminalBuffer::setSettings(const DisplaySettings& settings) {
  const bool rowsDiffer = settings.viewMode != _settings.viewMode ||
                          settings.newlineMode != _settings.newlineMode ||
                          settings.encoding != _settings.encoding ||
                          settings.showTx != _settings.showTx;
  _settings = settings;
  if (rowsDiffer) {
    rebuild();
  } else {
    _trim();
    _release();
    ++_revision;
  }
}

void TerminalBuffer::_resetRows() {
  _rows.clear();
  _rowBytes = 0;
  for (int s = 0; s < kStores; ++s) {
    _rowFloor[s] = _historyFloor[s];
    _rowsHeld[s] = 0;
  }
  _clearPendingBytes();
  _pendingKind.reset();
  _pendingTime.reset();
  _pendingCr = false;
  _hexRow.size = 0;
  _hexKind.reset();
  _hexTime.reset();
  _hexOffsets[0] = _hexOffsets[1] = 0;
  _lenses[0].reset();
  _lenses[1].reset();
  _lensTimes[0] = {};
  _lensTimes[1] = {};
  _openRow.reset();
  _txAutomatic = false;
  _trimmedCount = 0;
  ++_resetCount;
  ++_revision;
}

void TerminalBuffer::rebuild() {
  _resetRows();
  std::size_t mark = 0;  // index in `_marks` of the current record's first mark
  for (const Record& record : _history) {
    const std::size_t firstMark = mark;
    mark += record.marks;
    // A row cut during the replay without a start time takes the time of the record that cuts
    // it, not the time of the rebuild.
    if (record.kind == RowKind::notice) {
      _pushNotice(record.time, record.start, record.size);
      continue;
    }
    if (record.kind == RowKind::tx && !_settings.showTx) continue;
    if (record.startNewRow) _closeOpenRow(record.time);
    if (record.startNewRow && record.kind == RowKind::tx) _txAutomatic = record.automatic;
    const ByteStore& store = _storeOf(record.kind);
    const auto replay = [&](std::uint64_t from, std::uint64_t to, RowTime time) {
      store.forEachPart(from, static_cast<std::size_t>(to - from),
                        [&](std::span<const std::uint8_t> part, std::uint64_t at) {
                          _append(record.kind, time, part, at);
                        });
    };
    std::uint64_t from = record.start;
    RowTime time = record.time;
    for (std::size_t k = firstMark; k < mark; ++k) {
      const TimeMark& m = _marks[k];
      replay(from, record.start + m.offset, time);
      from = record.start + m.offset;
      time = m.time;
    }
    replay(from, record.start + record.size, time);
  }
  _release();
}

void TerminalBuffer::adopt(TerminalBuffer&& other) {
  if (&other == this) return;
  const std::uint64_t revision = std::max(_revision, other._revision) + 1;
  const std::uint64_t resets = std::max(_resetCount, other._resetCount) + 1;
  Clock clock = std::move(_clock);
  *this = std::move(other);
  _clock = std::move(clock);
  _revision = revision;
  _resetCount = resets;
  other.clear();
}

void TerminalBuffer::clear() {
  _history.clear();
  _marks.clear();
  _historyBytes = 0;
  for (int s = 0; s < kStores; ++s) _historyFloor[s] = _stores[s].end();
  _resetRows();
  _rxBytes = 0;
  _txBytes = 0;
  _release();
}

// ---- reading ----

std::optional<TerminalRow> TerminalBuffer::pendingRow() const {
  switch (_settings.viewMode) {
    case ViewMode::text:
      if (!_pendingKind || _pendingBytes.empty()) return std::nullopt;
      return TerminalRow{*_pendingKind, _pendingTime.value_or(_now()), -1,
                         TextRow{_decodePending(/*take=*/false), false},
                         *_pendingKind == RowKind::tx && _txAutomatic};
    case ViewMode::hex: {
      if (!_hexKind || _hexRow.size == 0) return std::nullopt;
      HexDumpRow row = _hexRow;
      row.offset = _hexOffsets[directionIndex(*_hexKind)] - row.size;
      return TerminalRow{*_hexKind, _hexTime.value_or(_now()), -1, row,
                         *_hexKind == RowKind::tx && _txAutomatic};
    }
    case ViewMode::protocol: break;
  }
  return std::nullopt;
}

std::size_t TerminalBuffer::rowCount() const {
  bool open = false;
  switch (_settings.viewMode) {
    case ViewMode::text: open = _pendingKind && !_pendingBytes.empty(); break;
    case ViewMode::hex: open = _hexKind && _hexRow.size > 0; break;
    case ViewMode::protocol: break;
  }
  return _rows.size() + (open ? 1 : 0);
}

void TerminalBuffer::_decodeText(const RowRecord& record, std::string& out) const {
  std::span<const std::uint8_t> bytes =
      _stores[record.kind].view(record.start, record.size, _scratch);
  // In mode `any` no row holds a CR or LF, and in mode `crlf` none is dropped; in modes `lf` and
  // `cr` the one byte dropped may lie inside a row.
  const NewlineMode mode = _settings.newlineMode;
  const bool drops = (mode == NewlineMode::lf || mode == NewlineMode::cr) && !bytes.empty() &&
                     std::memchr(bytes.data(), mode == NewlineMode::lf ? kCr : kLf, bytes.size()) != nullptr;
  if (drops) {
    _kept.clear();
    for (const std::uint8_t b : bytes) {
      if (!_dropsByte(b)) _kept.push_back(b);
    }
    bytes = _kept;
  }
  appendForDisplay(_settings.encoding, bytes, out);
}

void TerminalBuffer::_decodeRow(const RowRecord& record, std::int64_t id, TerminalRow& out) const {
  out.kind = static_cast<RowKind>(record.kind);
  out.time = record.time;
  out.id = id;
  out.automatic = (record.flags & kRowAutomatic) != 0;
  switch (record.type) {
    case RowType::text: {
      TextRow* text = std::get_if<TextRow>(&out.content);
      if (text == nullptr) text = &out.content.emplace<TextRow>();
      text->text.clear();
      _decodeText(record, text->text);
      text->complete = (record.flags & kRowComplete) != 0;
      break;
    }
    case RowType::notice: {
      NoticeRow* notice = std::get_if<NoticeRow>(&out.content);
      if (notice == nullptr) notice = &out.content.emplace<NoticeRow>();
      const auto bytes = _stores[kNoticeStore].view(record.start, record.size, _scratch);
      notice->text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      break;
    }
    case RowType::hex: {
      HexDumpRow* hex = std::get_if<HexDumpRow>(&out.content);
      if (hex == nullptr) hex = &out.content.emplace<HexDumpRow>();
      hex->offset = record.start - _hexBase[directionIndex(out.kind)];
      hex->size = static_cast<std::uint8_t>(record.size);
      const auto bytes = _stores[record.kind].view(record.start, record.size, _scratch);
      std::copy(bytes.begin(), bytes.end(), hex->data.begin());
      break;
    }
    case RowType::frame:
    case RowType::junk: {
      const auto bytes = _stores[record.kind].view(record.start, record.size, _scratch);
      out.content = ProtocolRow{DavLens::frameOf(bytes, out.kind == RowKind::tx, record.type == RowType::junk)};
      break;
    }
  }
}

const TerminalRow& TerminalBuffer::rowAt(std::size_t index) const {
  if (index < _rows.size()) {
    if (_decoded.empty()) _decoded.resize(kDecodedRows);
    const std::int64_t id = _nextId - static_cast<std::int64_t>(_rows.size()) + static_cast<std::int64_t>(index);
    DecodedRow& slot = _decoded[static_cast<std::size_t>(id) % kDecodedRows];
    if (slot.id != id) {
      _decodeRow(_rows[index], id, slot.row);
      slot.id = id;
    }
    return slot.row;
  }
  _openRow = pendingRow();
  if (index != _rows.size() || !_openRow) {
    throw std::out_of_range("TerminalBuffer::rowAt: no row at index " + std::to_string(index));
  }
  return *_openRow;
}

std::uint64_t TerminalBuffer::storeBytes() const {
  std::uint64_t held = 0;
  for (const ByteStore& store : _stores) held += store.heldBytes();
  return held;
}

bool TerminalBuffer::textAt(std::size_t index, std::string& out) const {
  if (index >= _rows.size()) return false;
  const RowRecord& record = _rows[index];
  if (record.type == RowType::text) {
    _decodeText(record, out);
  } else if (record.type == RowType::notice) {
    const auto bytes = _stores[kNoticeStore].view(record.start, record.size, _scratch);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    return false;
  }
  return true;
}

bool TerminalBuffer::frameAt(std::size_t index, std::string& summary, std::optional<std::string>& detail,
                             std::span<const std::uint8_t>& bytes) const {
  if (index >= _rows.size()) return false;
  const RowRecord& record = _rows[index];
  if (record.type != RowType::frame && record.type != RowType::junk) return false;
  bytes = _stores[record.kind].view(record.start, record.size, _scratch);
  DavLens::headlineOf(bytes, record.kind == static_cast<std::uint8_t>(RowKind::tx),
                      record.type == RowType::junk, summary, detail);
  return true;
}

bool TerminalBuffer::frameBytesAt(std::size_t index, std::span<const std::uint8_t>& bytes) const {
  if (index >= _rows.size()) return false;
  const RowRecord& record = _rows[index];
  if (record.type != RowType::frame && record.type != RowType::junk) return false;
  bytes = _stores[record.kind].view(record.start, record.size, _scratch);
  return true;
}

bool TerminalBuffer::hexAt(std::size_t index, HexView& out,
                           std::array<std::uint8_t, HexDumpRow::kWidth>& spill) const {
  if (index < _rows.size()) {
    const RowRecord& record = _rows[index];
    if (record.type != RowType::hex) return false;
    out.kind = static_cast<RowKind>(record.kind);
    out.offset = record.start - _hexBase[directionIndex(out.kind)];
    out.bytes = _stores[record.kind].view(record.start, record.size, std::span<std::uint8_t>(spill));
    return true;
  }
  if (index != _rows.size() || _settings.viewMode != ViewMode::hex || !_hexKind || _hexRow.size == 0) {
    return false;
  }
  out.kind = *_hexKind;
  out.offset = _hexOffsets[directionIndex(*_hexKind)] - _hexRow.size;
  out.bytes = _hexRow.bytes();
  return true;
}

std::int64_t TerminalBuffer::idAt(std::size_t index) const {
  if (index < _rows.size()) {
    return _nextId - static_cast<std::int64_t>(_rows.size()) + static_cast<std::int64_t>(index);
  }
  return -1;
}

std::optional<std::size_t> TerminalBuffer::indexOfId(std::int64_t id) const {
  const std::int64_t first = _nextId - static_cast<std::int64_t>(_rows.size());
  if (_rows.empty() || id < first || id >= _nextId) return std::nullopt;
  return static_cast<std::size_t>(id - first);
}

std::string TerminalBuffer::exportRow(const TerminalRow& row) {
  std::string out;
  appendRow(row, out);
  return out;
}

std::string TerminalBuffer::exportText(bool withTimestamps) const {
  std::string out;
  auto write = [&](const TerminalRow& row) {
    if (withTimestamps) {
      out += '[';
      out += formatTime(row.time);
      out += "] ";
    }
    appendRow(row, out);
  };
  TerminalRow row;  // one row decoded after the other into the same storage
  const std::int64_t first = _nextId - static_cast<std::int64_t>(_rows.size());
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    _decodeRow(_rows[i], first + static_cast<std::int64_t>(i), row);
    write(row);
  }
  if (auto open = pendingRow()) write(*open);
  return out;
}

namespace {

// "HH:MM:SS." in local time and the fraction of the second in `digits` digits (3 or 6), cut.
std::string formatClock(RowTime time, int digits) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  long long fraction = duration_cast<microseconds>(time - seconds).count();
  if (digits == 3) fraction /= 1000;
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%0*lld", local.tm_hour, local.tm_min,
                local.tm_sec, digits, fraction);
  return text;
}

}  // namespace

std::string TerminalBuffer::formatTime(RowTime time) { return formatClock(time, 3); }

std::string TerminalBuffer::formatTimeMicros(RowTime time) { return formatClock(time, 6); }

std::string TerminalBuffer::reflowSelection(std::string_view selection,
                                            const std::vector<std::string>& rowTexts) {
  if (selection.empty() || rowTexts.empty()) return std::string(selection);
  std::string joined;
  std::vector<std::size_t> starts;  // where each row starts in `joined`
  starts.reserve(rowTexts.size());
  for (const std::string& text : rowTexts) {
    starts.push_back(joined.size());
    joined += text;
  }
  const std::size_t found = joined.find(selection);
  if (found == std::string::npos) return std::string(selection);
  const std::size_t foundEnd = found + selection.size();
  std::string out;
  bool any = false;
  for (std::size_t i = 0; i < rowTexts.size(); ++i) {
    const std::size_t from = std::max(starts[i], found);
    const std::size_t to = std::min(starts[i] + rowTexts[i].size(), foundEnd);
    if (from >= to) continue;  // outside the selection, or an empty part
    if (any) out += '\n';
    out.append(joined, from, to - from);
    any = true;
  }
  return any ? out : std::string(selection);
}

}  // namespace quorl
