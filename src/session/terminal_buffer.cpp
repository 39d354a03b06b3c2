#include "session/terminal_buffer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "protocol/dav_lens.h"

namespace quorl {

namespace {

constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kCrByte[] = {kCr};
constexpr std::size_t kHexColumnWidth = 47;  // characters: 16 bytes as "XX " less the last blank
constexpr std::size_t kHistoryPieceBytes = 64 * 1024;  // the largest record of the history

// Bytes a row holds, for the byte bound of the rows.
std::size_t rowSize(const TerminalRow& row) {
  switch (row.content.index()) {
    case 0: return std::get<0>(row.content).text.size();
    case 1: return std::get<1>(row.content).size;
    case 2: return std::get<2>(row.content).text.size();
    case 3: return std::get<3>(row.content).frame.bytes().size();
  }
  return 0;
}

int directionIndex(RowKind kind) { return kind == RowKind::tx ? 1 : 0; }

RowTime systemNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Index of the first byte at or after `from` that equals `a` or `b`; `bytes.size()` if none.
std::size_t findEither(std::span<const std::uint8_t> bytes, std::size_t from, std::uint8_t a,
                       std::uint8_t b) {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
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
  // Kept in records of at most 64 KiB: the history then never holds more than maxBytes, even
  // after one huge chunk, and a flood reuses the same small allocations instead of growing the
  // heap with blocks of ever-changing size. Small pieces share a record, which notes where each
  // piece of another time begins. Replaying the records in order shows what the pieces show.
  std::vector<std::uint8_t> record;
  std::vector<TimeMark> marks;
  RowTime recordTime{};
  bool first = true;
  const auto keep = [&] {
    _record(Record{kind, recordTime, std::move(record), {}, startNewRow && first, std::move(marks),
                   _feedAutomatic && first});
    record = {};
    marks = {};
    first = false;
  };
  for (const TimedPiece& timed : pieces) {
    std::span<const std::uint8_t> piece = timed.bytes;
    while (!piece.empty()) {
      if (record.empty()) {
        record.reserve(std::min(kHistoryPieceBytes, size));
        recordTime = timed.time;
      } else if ((marks.empty() ? recordTime : marks.back().time) != timed.time) {
        marks.push_back({record.size(), timed.time});
      }
      const std::size_t take = std::min(kHistoryPieceBytes - record.size(), piece.size());
      record.insert(record.end(), piece.begin(), piece.begin() + static_cast<long>(take));
      piece = piece.subspan(take);
      size -= take;
      if (record.size() == kHistoryPieceBytes) keep();
    }
  }
  if (!record.empty()) keep();
  ++_revision;
  if (kind == RowKind::tx && !_settings.showTx) return;
  if (startNewRow) _closeOpenRow(pieces.front().time);
  if (startNewRow && kind == RowKind::tx) _txAutomatic = _feedAutomatic;
  for (const TimedPiece& piece : pieces) {
    if (!piece.bytes.empty()) _append(kind, piece.time, piece.bytes);
  }
}

void TerminalBuffer::addNotice(std::string_view text) {
  const RowTime time = _now();
  _record(Record{RowKind::notice, time, {}, std::string(text), false, {}});
  _pushNotice(time, std::string(text));
  ++_revision;
}

void TerminalBuffer::_pushNotice(RowTime time, std::string text) {
  _flushPending(time);
  _flushHexPending(time);
  _push(TerminalRow{RowKind::notice, time, _nextId++, NoticeRow{std::move(text)}});
}

// A notice's text counts like data, so that a flood of notices is bounded as well; so do the
// times of the pieces, so that a flood of tiny chunks is too.
void TerminalBuffer::_record(Record record) {
  const auto size = [](const Record& r) {
    return r.bytes.size() + r.text.size() + r.marks.size() * sizeof(TimeMark);
  };
  _historyBytes += size(record);
  _history.push_back(std::move(record));
  const auto limit = static_cast<std::uint64_t>(std::max(_settings.maxBytes, 0));
  while (_historyBytes > limit && _history.size() >= 2) {
    _historyBytes -= size(_history.front());
    _history.pop_front();
  }
}

void TerminalBuffer::_push(TerminalRow row) {
  if (row.kind == RowKind::tx && _txAutomatic) row.automatic = true;
  _rowBytes += rowSize(row);
  _rows.push_back(std::move(row));
  _trim();
}

// Over either limit, the rows are cut to 90 % of it at once, so removing from the front is paid
// once per tenth. The byte limit keeps the newest row, however large.
void TerminalBuffer::_trim() {
  const auto rowLimit = static_cast<std::size_t>(std::max(_settings.maxRows, 0));
  const auto byteLimit = static_cast<std::uint64_t>(std::max(_settings.maxBytes, 0));
  if (_rows.size() <= rowLimit && _rowBytes <= byteLimit) return;
  const auto dropFront = [this] {
    _rowBytes -= rowSize(_rows.front());
    _rows.pop_front();
    ++_trimmedCount;
  };
  if (_rows.size() > rowLimit) {
    const std::size_t excess = std::min(_rows.size(), _rows.size() - rowLimit + rowLimit / 10);
    for (std::size_t i = 0; i < excess; ++i) dropFront();
  }
  if (_rowBytes > byteLimit) {
    const std::uint64_t target = byteLimit - byteLimit / 10;
    while (_rows.size() > 1 && _rowBytes > target) dropFront();
  }
}

void TerminalBuffer::_append(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes) {
  switch (_settings.viewMode) {
    case ViewMode::text: _appendText(kind, time, bytes); break;
    case ViewMode::hex: _appendHex(kind, time, bytes); break;
    case ViewMode::protocol: _appendProtocol(kind, time, bytes); break;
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

std::string TerminalBuffer::_decode(std::span<const std::uint8_t> bytes) const {
  return decodeForDisplay(_settings.encoding, bytes);
}

// A row's time is the arrival time of its first byte: the walkers below note it as the first byte
// after a row's end enters the next row (a byte the mode drops and a CR still waiting for its LF
// included; an LF that only completes the CR LF of the row before is that row's).
void TerminalBuffer::_appendText(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes) {
  if (_pendingKind && *_pendingKind != kind) _flushPending(time);
  _pendingKind = kind;
  switch (_settings.newlineMode) {
    case NewlineMode::lf: _appendTextLf(time, bytes, kLf, kCr); break;
    case NewlineMode::cr: _appendTextLf(time, bytes, kCr, kLf); break;
    case NewlineMode::crlf: _appendTextCrLf(time, bytes); break;
    case NewlineMode::any: _appendTextAny(time, bytes); break;
  }
}

// Closes the open text row as complete; its text is the open bytes followed by `tail`. A line
// that lies wholly inside the chunk is decoded straight from it, without a copy.
void TerminalBuffer::_emitLine(RowTime time, std::span<const std::uint8_t> tail) {
  std::string text;
  if (_pendingBytes.empty() && tail.size() <= kMaxTextRowBytes) {
    text = _decode(tail);
  } else {
    _appendPending(time, tail);
    text = _decodePending(/*take=*/true);
    _clearPendingBytes();
  }
  const RowKind kind = _pendingKind.value_or(RowKind::rx);
  const RowTime rowTime = _pendingTime.value_or(time);
  _pendingTime.reset();  // the next row begins with the next byte, whenever it arrives
  _push(TerminalRow{kind, rowTime, _nextId++, TextRow{std::move(text), true}});
}

// Adds bytes of the line to the open row. A row that is full is closed as incomplete before more
// enters it; the rest of the line continues on a new row.
void TerminalBuffer::_appendPending(RowTime time, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (_pendingBytes.size() >= kMaxTextRowBytes) _cutPending(time);
    const std::size_t take = std::min(kMaxTextRowBytes - _pendingBytes.size(), bytes.size());
    appendBytes(_pendingBytes, bytes.first(take));
    bytes = bytes.subspan(take);
    _pendingLastTime = time;
  }
}

// Closes the full open row as incomplete. In UTF-8 the bytes of a character that is not complete
// yet stay open, to be decoded with the rest of it, and the new row takes their time; otherwise
// the line goes on with this chunk, whose time the new row takes. Its kind and a CR waiting for
// its LF stay.
void TerminalBuffer::_cutPending(RowTime time) {
  const std::span<const std::uint8_t> bytes(_pendingBytes);
  const std::size_t cut =
      _settings.encoding == TextEncoding::utf8 ? utf8CutPoint(bytes) : bytes.size();
  std::string text;
  if (_pendingDecoded <= cut) {
    // The cached prefix ends where decoding may stop and resume, so it extends to the cut.
    text = std::move(_pendingText);
    appendForDisplay(_settings.encoding, bytes.subspan(_pendingDecoded, cut - _pendingDecoded),
                     text);
  } else {
    text = _decode(bytes.first(cut));
  }
  _push(TerminalRow{_pendingKind.value_or(RowKind::rx), _pendingTime.value_or(time), _nextId++,
                    TextRow{std::move(text), false}});
  _pendingBytes.erase(_pendingBytes.begin(), _pendingBytes.begin() + static_cast<std::ptrdiff_t>(cut));
  _pendingText.clear();
  _pendingDecoded = 0;
  _pendingTime = _pendingBytes.empty() ? time : _pendingLastTime;
}

// One break byte `end` ends a row and `dropped` never enters one (modes lf and cr).
void TerminalBuffer::_appendTextLf(RowTime time, std::span<const std::uint8_t> bytes,
                                   std::uint8_t end, std::uint8_t dropped) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!_pendingTime) _pendingTime = time;
    const std::size_t j = findEither(bytes, i, end, dropped);
    if (j == bytes.size()) {
      _appendPending(time, slice(bytes, i, j));
      break;
    }
    if (bytes[j] == end) {
      _emitLine(time, slice(bytes, i, j));
    } else {
      _appendPending(time, slice(bytes, i, j));
    }
    i = j + 1;
  }
}

// CR LF ends a row; a CR not followed by LF and an LF without CR are part of the text. A CR at
// the end of a chunk waits in `_pendingCr`, so CR LF split across chunks is still one break.
void TerminalBuffer::_appendTextCrLf(RowTime time, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!_pendingTime) _pendingTime = time;
    if (_pendingCr) {
      if (bytes[i] == kLf) {
        _pendingCr = false;
        _emitLine(time, {});
        ++i;
        continue;
      }
      _appendPending(time, kCrByte);  // the earlier CR was not part of a pair
      if (bytes[i] == kCr) {
        ++i;  // this CR waits in its place
        continue;
      }
      _pendingCr = false;
    }
    const std::size_t j = findEither(bytes, i, kCr, kCr);
    if (j + 1 < bytes.size() && bytes[j + 1] == kLf) {
      _emitLine(time, slice(bytes, i, j));
      i = j + 2;
      continue;
    }
    _appendPending(time, slice(bytes, i, j));
    if (j < bytes.size()) _pendingCr = true;
    i = j + 1;
  }
}

// CR, LF and CR LF each end a row; an LF right after a CR (in this chunk or the last) is dropped.
void TerminalBuffer::_appendTextAny(RowTime time, std::span<const std::uint8_t> bytes) {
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
      _appendPending(time, slice(bytes, i, j));
      break;
    }
    _emitLine(time, slice(bytes, i, j));
    _pendingCr = bytes[j] == kCr;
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
    std::string text = _decodePending(/*take=*/true);
    _push(TerminalRow{*_pendingKind, _pendingTime.value_or(now), _nextId++,
                      TextRow{std::move(text), false}});
  }
  _clearPendingBytes();
  _pendingKind.reset();
  _pendingTime.reset();
  _pendingCr = false;  // a CR waiting for its LF is forgotten
}

// ---- hex view ----

void TerminalBuffer::_appendHex(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes) {
  if (_hexKind && *_hexKind != kind) _flushHexPending(time);
  _hexKind = kind;
  std::uint64_t& offset = _hexOffsets[directionIndex(kind)];
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!_hexTime) _hexTime = time;  // a row's first byte: its time
    const std::size_t take = std::min(HexDumpRow::kWidth - _hexRow.size, bytes.size() - i);
    std::copy_n(bytes.data() + i, take, _hexRow.data.data() + _hexRow.size);
    _hexRow.size = static_cast<std::uint8_t>(_hexRow.size + take);
    offset += take;
    i += take;
    if (_hexRow.size == HexDumpRow::kWidth) {
      HexDumpRow row = _hexRow;
      row.offset = offset - HexDumpRow::kWidth;
      _push(TerminalRow{kind, _hexTime.value_or(time), _nextId++, row});
      _hexRow.size = 0;
      _hexTime.reset();
    }
  }
}

void TerminalBuffer::_flushHexPending(RowTime now) {
  if (_hexKind && _hexRow.size > 0) {
    HexDumpRow row = _hexRow;
    row.offset = _hexOffsets[directionIndex(*_hexKind)] - row.size;
    _push(TerminalRow{*_hexKind, _hexTime.value_or(now), _nextId++, row});
  }
  _hexRow.size = 0;
  _hexKind.reset();
  _hexTime.reset();
}

// ---- protocol view ----

void TerminalBuffer::_appendProtocol(RowKind kind, RowTime time,
                                     std::span<const std::uint8_t> bytes) {
  std::unique_ptr<ProtocolLens>& lens = _lenses[directionIndex(kind)];
  if (!lens) lens = std::make_unique<DavLens>(kind == RowKind::tx);
  // The lens gives back every byte it was fed, in order, as frames and runs of junk; so a frame's
  // first byte is the one after the bytes of the frames before it.
  LensTimes& times = _lensTimes[directionIndex(kind)];
  if (times.arrivals.empty() || times.arrivals.back().second != time) {
    times.arrivals.emplace_back(times.fed, time);
  }
  times.fed += bytes.size();
  for (ProtocolFrame& frame : lens->feed(bytes)) {
    while (times.arrivals.size() > 1 && times.arrivals[1].first <= times.consumed) {
      times.arrivals.pop_front();
    }
    const RowTime frameTime = times.arrivals.front().second;
    times.consumed += frame.bytes().size();
    _push(TerminalRow{kind, frameTime, _nextId++, ProtocolRow{std::move(frame)}});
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
    ++_revision;
  }
}

void TerminalBuffer::_resetRows() {
  _rows.clear();
  _rowBytes = 0;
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
  for (const Record& record : _history) {
    // A row cut during the replay without a start time takes the time of the record that cuts
    // it, not the time of the rebuild.
    if (record.kind == RowKind::notice) {
      _pushNotice(record.time, record.text);
      continue;
    }
    if (record.kind == RowKind::tx && !_settings.showTx) continue;
    if (record.startNewRow) _closeOpenRow(record.time);
    if (record.startNewRow && record.kind == RowKind::tx) _txAutomatic = record.automatic;
    const std::span<const std::uint8_t> bytes(record.bytes);
    std::size_t from = 0;
    RowTime time = record.time;
    for (const TimeMark& mark : record.marks) {
      _append(record.kind, time, slice(bytes, from, mark.offset));
      from = mark.offset;
      time = mark.time;
    }
    _append(record.kind, time, bytes.subspan(from));
  }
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
  _resetRows();
  _history.clear();
  _historyBytes = 0;
  _rxBytes = 0;
  _txBytes = 0;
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

const TerminalRow& TerminalBuffer::rowAt(std::size_t index) const {
  if (index < _rows.size()) return _rows[index];
  _openRow = pendingRow();
  if (index != _rows.size() || !_openRow) {
    throw std::out_of_range("TerminalBuffer::rowAt: no row at index " + std::to_string(index));
  }
  return *_openRow;
}

std::optional<std::size_t> TerminalBuffer::indexOfId(std::int64_t id) const {
  if (_rows.empty() || id < _rows.front().id || id > _rows.back().id) return std::nullopt;
  return static_cast<std::size_t>(id - _rows.front().id);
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
  for (const TerminalRow& row : _rows) write(row);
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
