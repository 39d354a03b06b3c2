#pragma once
// The row store behind the output view: turns received and sent bytes into text rows, hex-dump
// rows or DAV frame rows, adds notices, keeps a bounded raw history for rebuilding the rows when
// the display settings change, and exports the rows as plain text.
//
// Pure library code: no Qt, no I/O, no timers. Single-threaded; every call comes from the event
// loop.
//
// Costs, for the view that paints from it:
//   - Rows are kept as small fixed records (kind, time, flags, type, and where its bytes lie)
//     in one ring of records; the bytes are the raw history's own, held once in blocks of
//     64 KiB per direction (and one store for the notices' texts), released from the front a
//     block at a time once neither the history nor a row needs them. Feeding allocates nothing
//     per row.
//   - `rowCount()` is O(1). `rowAt(i)` of a closed row is O(1) plus decoding that one row from
//     its bytes by the current settings (text, hex dump, notice, DAV frame with its texts built
//     on first use); the last few hundred rows asked for stay decoded, so a repaint of the rows
//     on screen decodes nothing again.
//   - `rowAt(rowCount() - 1)` of the open row builds it afresh; its text decodes only the bytes
//     added since the last call (the decoded prefix is kept), then copies the text.
//   - `feed` walks each chunk once; a line that lies wholly inside a chunk is never copied, and
//     no row is decoded until it is asked for (`rowAt`, `exportText`).
//   - A text row holds at most `kMaxTextRowBytes` bytes: a longer line is cut into incomplete
//     rows of that size, so a peer that never sends the line break does not grow one row (and
//     the open row's decoding) without limit.
//   - Closed rows are bounded both by `maxRows` and by `maxBytes` (the bytes they point to), so
//     a flood of notices or of long rows stays bounded too.
//   - Trimming removes a tenth of the limit at a time; the records' ring and the byte blocks
//     only move their start.

// Knowing what changed (for a view that repaints and keeps its scroll position):
//   - `revision()` grows on every call that may have changed what `rowCount`/`rowAt` return;
//     equal revisions mean nothing to repaint.
//   - `resetCount()` grows when all rows were replaced (`rebuild`, `clear`, a settings change that
//     rebuilds); a view then forgets its anchors.
//   - Between resets, closed rows only get appended at the end and trimmed at the front, and the
//     ids of the closed rows held are consecutive, so a row keeps its place by id:
//     `indexOfId(id)` gives its index now, or none once it has been trimmed.
//     `trimmedCount()` is the number of rows removed from the front since the last reset.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/row_time.h"
#include "models/view_settings.h"
#include "protocol/dav_lens.h"
#include "protocol/protocol_lens.h"

namespace quorl {

// Where a row's bytes came from: received, sent, or a message of the program or the link.
enum class RowKind { rx, tx, notice };

// What the export writes after ">> " on a sent text row of an automatic answer.
inline constexpr std::string_view kAutomaticMark = "[авто] ";

// One line of decoded text, without its line break.
struct TextRow {
  std::string text;
  // Ended by a line break; false when cut (direction change, notice, new send) or still open.
  bool complete = false;
};

// Up to 16 bytes of one direction.
struct HexDumpRow {
  static constexpr std::size_t kWidth = 16;  // bytes per row
  // Position of the first byte in its direction's byte stream.
  std::uint64_t offset = 0;
  std::array<std::uint8_t, kWidth> data{};
  std::uint8_t size = 0;  // 1..16

  std::span<const std::uint8_t> bytes() const { return {data.data(), size}; }
};

struct NoticeRow {
  std::string text;
};

struct ProtocolRow {
  ProtocolFrame frame;  // copies share the frame's body
};

struct TerminalRow {
  RowKind kind = RowKind::rx;
  RowTime time{};
  // Closed rows: 0, 1, 2 … in closing order over the buffer's life; the open row: -1.
  std::int64_t id = -1;
  std::variant<TextRow, HexDumpRow, NoticeRow, ProtocolRow> content;
  // A sent row that an automatic answer put on the line.
  bool automatic = false;

  const TextRow* asText() const { return std::get_if<TextRow>(&content); }
  const HexDumpRow* asHex() const { return std::get_if<HexDumpRow>(&content); }
  const NoticeRow* asNotice() const { return std::get_if<NoticeRow>(&content); }
  const ProtocolRow* asProtocol() const { return std::get_if<ProtocolRow>(&content); }
};

class TerminalBuffer {
 public:
  // Bytes of one text row at most. A row that holds this many is closed as incomplete before the
  // next byte of its line, which goes on a new row; in UTF-8 a character that the cut would split
  // goes whole onto the new row.
  static constexpr std::size_t kMaxTextRowBytes = 64 * 1024;

  // Source of "now" for the rows; the system clock unless a test hands in its own.
  using Clock = std::function<RowTime()>;

  explicit TerminalBuffer(DisplaySettings settings = {}, Clock clock = {});
  ~TerminalBuffer();
  TerminalBuffer(const TerminalBuffer&) = delete;
  TerminalBuffer& operator=(const TerminalBuffer&) = delete;

  // Adds a chunk of received (`rx`) or sent (`tx`) bytes, stamped now. An empty chunk changes
  // nothing. `startNewRow` closes the open row first (each send starts a row of its own).
  // A `notice` kind is not data and is ignored.
  // `automatic` marks the sent rows of this chunk as an automatic answer's (with startNewRow).
  void feed(RowKind kind, std::span<const std::uint8_t> bytes, bool startNewRow = false,
            bool automatic = false);
  // The same, for bytes that arrived at `time`.
  void feed(RowKind kind, std::span<const std::uint8_t> bytes, RowTime time, bool startNewRow = false,
            bool automatic = false);
  // Adds received or sent bytes that arrived as several pieces as one chunk, stamped once: the
  // same as feeding the pieces joined, without joining them.
  void feedPieces(RowKind kind, std::span<const std::span<const std::uint8_t>> pieces,
                  bool startNewRow = false);
  // One piece of a chunk and the time it arrived.
  struct TimedPiece {
    std::span<const std::uint8_t> bytes;
    RowTime time;
  };
  // Adds pieces that arrived one after the other as one chunk, each with its own time: the same
  // rows as feeding the pieces one by one (`startNewRow` applies to the first).
  void feedTimed(RowKind kind, std::span<const TimedPiece> pieces, bool startNewRow = false);
  // Adds a notice row now; cuts an open text or hex row (not a frame a lens is assembling).
  void addNotice(std::string_view text);

  const DisplaySettings& settings() const { return _settings; }
  // Rebuilds when the view mode, newline mode, encoding or `showTx` changed; otherwise only trims
  // the rows to the new `maxRows`. A smaller `maxBytes` takes effect at the next record.
  void setSettings(const DisplaySettings& settings);

  // All rows again from the raw history, as if the current settings had held all along. Ids
  // continue; rows older than the kept history are gone.
  void rebuild();
  // Forgets rows, history, open rows, offsets, lenses and byte totals; ids continue.
  void clear();
  // Takes over everything `other` holds (rows, open rows, history, settings, byte totals, ids),
  // keeping its own clock: a buffer filled elsewhere, such as a recording read on a worker
  // thread, handed over whole. Counts as a reset: `revision()` and `resetCount()` grow past both
  // buffers' counts, so a view forgets its anchors. `other` is left empty.
  void adopt(TerminalBuffer&& other);

  // Closed rows, plus one when an open row exists.
  std::size_t rowCount() const;
  // The closed row at `index` (0 is the oldest), or the open row for `index` equal to the number
  // of closed rows, decoded by the current settings. The reference stays valid until the next
  // change of the buffer or until `kDecodedRows` other rows have been asked for; for the open
  // row, until the next `rowAt` of the open row.
  const TerminalRow& rowAt(std::size_t index) const;
  // What a find reads of the closed row at `index`, without building the row; false for the open
  // row and rows of another type. The strings keep their storage from call to call.
  //   `textAt`: the decoded text of a text or notice row, appended to `out`;
  //   `frameAt`: a frame row's summary, detail and bytes (valid until the next call).
  bool textAt(std::size_t index, std::string& out) const;
  bool frameAt(std::size_t index, std::string& summary, std::optional<std::string>& detail,
               std::span<const std::uint8_t>& bytes) const;
  // The bytes of a frame row (a closed row of the protocol view), without its texts; false for
  // another row. Valid until the next call of `frameAt`/`frameBytesAt` or change of the buffer.
  bool frameBytesAt(std::size_t index, std::span<const std::uint8_t>& bytes) const;
  // A hex row's bytes and where they lie, without decoding the row.
  struct HexView {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;  // as `HexDumpRow::offset`
    RowKind kind = RowKind::rx;
  };
  // The hex row at `index`, closed or open; false for another row. `spill` holds the bytes of a
  // row that spans two blocks of the store; the view is valid until the next change of the buffer.
  bool hexAt(std::size_t index, HexView& out, std::array<std::uint8_t, HexDumpRow::kWidth>& spill) const;
  // Whether the closed row at `index` is a hex row, without decoding it.
  bool isHexAt(std::size_t index) const {
    return index < _rows.size() && _rows[index].type == RowType::hex;
  }
  // The id of the row at `index` without decoding it: -1 for the open row.
  std::int64_t idAt(std::size_t index) const;
  // Rows that `rowAt` keeps decoded (the most recent by id).
  static constexpr std::size_t kDecodedRows = 512;
  // The open row, decoded afresh, or none (protocol view, nothing open).
  std::optional<TerminalRow> pendingRow() const;

  // Every row as text, the open row last, one LF after each line. ("export" is a keyword.)
  std::string exportText(bool withTimestamps) const;
  // One row in that form, without its time stamp: every line ended by LF.
  static std::string exportRow(const TerminalRow& row);

  // "HH:MM:SS.mmm" in local time, hours 00..23, milliseconds truncated.
  static std::string formatTime(RowTime time);
  // "HH:MM:SS.uuuuuu": the same with all six digits of the microseconds.
  static std::string formatTimeMicros(RowTime time);
  // Restores the line breaks of a selection that the view copied as the selected characters of
  // consecutive rows run together: the part of each row inside the first occurrence of
  // `selection` in the joined rows, joined with LF. Unchanged when not found.
  static std::string reflowSelection(std::string_view selection,
                                     const std::vector<std::string>& rowTexts);

  // Bytes fed per direction since creation or the last `clear`.
  std::uint64_t rxBytes() const { return _rxBytes; }
  std::uint64_t txBytes() const { return _txBytes; }
  // Bytes held by the raw history: the data, the text of the notices, and the arrival times of
  // the pieces that a record joins.
  std::uint64_t historyBytes() const { return _historyBytes; }
  // Bytes held by the closed rows: the bytes of the line of a text row (without its line break),
  // of a notice's text, of a hex row or of a frame.
  std::uint64_t rowBytes() const { return _rowBytes; }
  std::size_t historyRecords() const { return _history.size(); }
  // Bytes the byte stores hold, in whole blocks: what the history and the rows point into.
  std::uint64_t storeBytes() const;

  std::uint64_t revision() const { return _revision; }
  std::uint64_t resetCount() const { return _resetCount; }
  std::uint64_t trimmedCount() const { return _trimmedCount; }
  // Closed rows held (rowCount() without the open row), and the id the next row to close gets.
  std::size_t closedRowCount() const { return _rows.size(); }
  std::int64_t nextId() const { return _nextId; }
  // Index of the closed row with `id`, or none when it is no longer (or not yet) held.
  std::optional<std::size_t> indexOfId(std::int64_t id) const;

 private:
  // Store of the bytes of one stream addressed by their position in it (which only grows, over
  // the buffer's life): held in blocks of `kBlockBytes`; the blocks before a position are
  // released when nothing points into them any more.
  class ByteStore {
   public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    std::uint64_t end() const { return _end; }
    // Position of the first byte still held.
    std::uint64_t begin() const { return _first; }
    void append(std::span<const std::uint8_t> bytes);
    // Releases the blocks that end at or before `position`.
    void releaseBefore(std::uint64_t position);
    std::uint8_t at(std::uint64_t position) const;
    std::size_t heldBytes() const { return _blocks.size() * kBlockBytes; }
    // [from, from + size) straight from its block, or copied into `scratch` when it spans blocks.
    std::span<const std::uint8_t> view(std::uint64_t from, std::size_t size,
                                       std::vector<std::uint8_t>& scratch) const;
    // The same, copied into `spill` (at least `size` bytes) when it spans blocks.
    std::span<const std::uint8_t> view(std::uint64_t from, std::size_t size, std::span<std::uint8_t> spill) const;
    // Calls `fn(bytes, position)` for the parts of [from, from + size) in each block, in order.
    template <class Fn>
    void forEachPart(std::uint64_t from, std::size_t size, Fn&& fn) const;

   private:
    std::deque<std::unique_ptr<std::uint8_t[]>> _blocks;
    std::unique_ptr<std::uint8_t[]> _spare;  // a released block, taken again before a new one
    std::uint64_t _first = 0;                 // position of the first byte of `_blocks[0]`
    std::uint64_t _end = 0;
  };

  // Where a row's bytes lie and how to read them.
  enum class RowType : std::uint8_t { text, hex, notice, frame, junk };
  static constexpr std::uint8_t kRowComplete = 1;   // a text row ended by a line break
  static constexpr std::uint8_t kRowAutomatic = 2;  // a sent row of an automatic answer
  struct RowRecord {
    RowTime time;
    std::uint64_t start;  // position in the store of its kind
    std::uint32_t size;   // bytes from `start`; a text row's include those the mode drops
    std::uint8_t kind;    // RowKind
    RowType type;
    std::uint8_t flags;
  };
  // The closed rows, oldest first, in one block of records used as a ring; it grows up to the
  // row limit and then only its start moves.
  class RowRing {
   public:
    RowRing() = default;
    RowRing(RowRing&& other) noexcept;
    RowRing& operator=(RowRing&& other) noexcept;
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const RowRecord& operator[](std::size_t i) const {
      const std::size_t at = _head + i;
      return _slots.get()[at < _capacity ? at : at - _capacity];
    }
    const RowRecord& front() const { return (*this)[0]; }
    const RowRecord& back() const { return (*this)[_size - 1]; }
    // `limit`: the most records it is expected to hold, so that it does not grow past them.
    // `row` with `flags` in place of its own. Inline: under a flood of short lines it runs once
    // per line. The record is copied field by field: the caller has just written it field by
    // field, and reading those narrow stores back as wider words would stall the processor
    // (store forwarding fails) on every row.
    void push(const RowRecord& row, std::uint8_t flags, std::size_t limit) {
      if (_size == _capacity) _grow(limit);
      const std::size_t at = _head + _size;
      RowRecord& slot = _slots.get()[at < _capacity ? at : at - _capacity];
      slot.time = row.time;
      slot.start = row.start;
      slot.size = row.size;
      slot.kind = row.kind;
      slot.type = row.type;
      slot.flags = flags;
      ++_size;
    }
    void popFront() {
      if (++_head == _capacity) _head = 0;
      --_size;
    }
    void clear();

   private:
    void _grow(std::size_t limit);
    struct Free {
      void operator()(RowRecord* p) const;
    };
    std::unique_ptr<RowRecord, Free> _slots;
    std::size_t _capacity = 0;
    std::size_t _head = 0;
    std::size_t _size = 0;
  };

  // Where a later piece of a record begins, and when it arrived.
  struct TimeMark {
    std::size_t offset;
    RowTime time;
  };
  // One chunk (or up to 64 KiB of one) of the raw history, or a notice.
  struct Record {
    RowTime time;          // of the first byte
    std::uint64_t start;   // position in the store of its kind
    std::uint32_t size;    // bytes; a notice's text
    std::uint32_t marks;   // its pieces after the first that arrived at other times, in `_marks`
    RowKind kind;
    bool startNewRow;
    bool automatic;        // the sent rows it starts are an automatic answer's
  };
  // The bytes that a direction's lens holds, with the times they arrived: a frame row takes the
  // time of its first byte, fed perhaps several chunks before the one that completed it.
  struct LensTimes {
    std::uint64_t base = 0;      // store position of the first byte fed to the lens
    std::uint64_t fed = 0;       // bytes fed to the lens
    std::uint64_t consumed = 0;  // bytes the lens gave back as frames
    std::deque<std::pair<std::uint64_t, RowTime>> arrivals;  // stream offset where a chunk began
  };
  struct DecodedRow {
    std::int64_t id = -1;
    TerminalRow row;
  };
  static constexpr int kStores = 3;  // rx, tx, notices

  TerminalBuffer& operator=(TerminalBuffer&&) = default;  // what adopt() builds on

  RowTime _now() const;
  void _feedTimed(RowKind kind, std::span<const TimedPiece> pieces, bool startNewRow);
  void _record(const Record& record, std::span<const TimeMark> marks);
  void _push(const RowRecord& row);
  void _trim();
  void _resetRows();
  // Releases the bytes that neither the history, a row, an open row nor a lens points into.
  void _release();
  std::uint64_t _spanLimit() const;
  void _dropRowsBefore(int store, std::uint64_t position);
  void _dropFront();

  // `now` is the time an open row gets when it is cut without a start time: the time of the
  // event that cuts it (the record's own time during a rebuild). `pos`: the store position of
  // the first byte.
  void _append(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos);
  void _closeOpenRow(RowTime now);
  void _appendText(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos);
  void _appendTextLf(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos,
                     std::uint8_t end, std::uint8_t dropped);
  void _appendTextCrLf(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos);
  void _appendTextAny(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos);
  void _emitLine(RowTime time, std::span<const std::uint8_t> tail, std::uint64_t pos);
  void _appendPending(RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos);
  void _cutPending(RowTime time);
  void _flushPending(RowTime now);
  void _pushText(std::uint64_t start, std::uint64_t end, bool complete, RowTime time);
  void _appendHex(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes, std::uint64_t pos);
  void _flushHexPending(RowTime now);
  void _appendProtocol(RowKind kind, RowTime time, std::span<const std::uint8_t> bytes,
                       std::uint64_t pos);
  void _pushNotice(RowTime time, std::uint64_t start, std::uint32_t size);
  // The open bytes decoded; `take` empties the cache for a row that closes now.
  std::string _decodePending(bool take) const;
  void _clearPendingBytes();
  bool _dropsByte(std::uint8_t byte) const;
  // Position of the first of the last `count` bytes of the open row that the mode keeps.
  std::uint64_t _pendingTailStart(std::size_t count) const;

  // A closed row decoded by the current settings, into `out` (whose storage it reuses).
  void _decodeRow(const RowRecord& record, std::int64_t id, TerminalRow& out) const;
  void _decodeText(const RowRecord& record, std::string& out) const;
  ByteStore& _storeOf(RowKind kind) { return _stores[static_cast<int>(kind)]; }
  const ByteStore& _storeOf(RowKind kind) const { return _stores[static_cast<int>(kind)]; }

  DisplaySettings _settings;
  Clock _clock;

  ByteStore _stores[kStores];  // rx, tx, notices: the raw history, which the rows point into
  RowRing _rows;
  std::uint64_t _rowBytes = 0;  // see rowBytes()
  std::deque<Record> _history;
  std::deque<TimeMark> _marks;  // of the records in `_history`, in order
  std::uint64_t _historyBytes = 0;
  std::int64_t _nextId = 0;
  // Per store: no record of the history (`_historyFloor`) and no closed row (`_rowFloor`) held
  // begins before it.
  std::uint64_t _historyFloor[kStores] = {0, 0, 0};
  std::uint64_t _rowFloor[kStores] = {0, 0, 0};
  std::size_t _rowsHeld[kStores] = {0, 0, 0};  // closed rows held per store

  // The open text row. Its bytes lie in the store of its kind from `_pendingStart` to
  // `_pendingEnd`; `_pendingBytes` holds a copy of those the mode keeps, to cut, show and
  // decode it while it grows.
  std::vector<std::uint8_t> _pendingBytes;
  std::uint64_t _pendingStart = 0;
  std::uint64_t _pendingEnd = 0;
  std::optional<RowKind> _pendingKind;
  std::optional<RowTime> _pendingTime;  // when its first byte (or its waiting CR) arrived
  RowTime _pendingLastTime{};          // when its last bytes arrived
  bool _pendingCr = false;  // a CR whose meaning depends on the next byte
  std::uint64_t _pendingCrAt = 0;  // where that CR lies
  // The open bytes decoded so far, up to a character boundary, so that showing a long open line
  // again and closing it decode only the bytes added since.
  mutable std::string _pendingText;
  mutable std::size_t _pendingDecoded = 0;  // bytes of `_pendingBytes` in `_pendingText`

  // The open hex row.
  HexDumpRow _hexRow;  // `size` bytes waiting (0..15)
  std::uint64_t _hexStart = 0;  // store position of its first byte
  std::optional<RowKind> _hexKind;
  std::optional<RowTime> _hexTime;
  std::uint64_t _hexOffsets[2] = {0, 0};  // bytes of rx, tx that entered hex rows
  std::uint64_t _hexBase[2] = {0, 0};     // store position of the byte at hex offset 0

  // The sent rows from now on are an automatic answer's: set by each send that starts a row.
  bool _txAutomatic = false;
  bool _feedAutomatic = false;  // during feed(): the chunk is an automatic answer's

  std::unique_ptr<DavLens> _lenses[2];  // rx, tx; created on first use
  LensTimes _lensTimes[2];
  std::vector<DavCut> _cuts;  // reused by every feed of a lens

  std::uint64_t _rxBytes = 0;
  std::uint64_t _txBytes = 0;

  std::uint64_t _revision = 0;
  std::uint64_t _resetCount = 0;
  std::uint64_t _trimmedCount = 0;

  mutable std::vector<DecodedRow> _decoded;  // by id modulo kDecodedRows; made on first use
  mutable std::vector<std::uint8_t> _scratch;  // bytes of a row that spans blocks
  mutable std::vector<std::uint8_t> _kept;     // a text row's bytes without those the mode drops
  mutable std::optional<TerminalRow> _openRow;  // what `rowAt` handed out for the open row
};

}  // namespace quorl
