/*
 * Turns one terminal row into runs placed on a character grid, together with the plain text that a
 * selection copies. build appends each part to that text and notes where it starts; the runs,
 * characterAt and matchRanges all rely on those positions. Grid columns and text positions differ,
 * since gaps between parts exist only on the grid. lineCount works out the height by arithmetic
 * alone and has to agree with the number of lines build produces, so a change to wrapping belongs
 * in both.
 */
#include "screens/row_layout.h"

#include <algorithm>

#include "core/bytes.h"
#include "models/view_settings.h"

namespace quorl {

namespace {

constexpr int kHexSlots = 16;
constexpr int kOffsetColumns = 10;  // 8 digits and two blanks
// 32 digits + 15 + 1 + 2 = 50. build places the ASCII column by this number, so it must equal the
// length of the hex string made in hexParts.
constexpr int kHexColumns = 50;     // 16 slots, 15 blanks between, 1 in the middle, 2 after

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// UTF-16 units of UTF-8 text, without decoding it.
int utf16Length(const std::string& text) {
  // For valid UTF-8 this equals the size of the decoded QString: a two-byte letter counts 1, a
  // four-byte character 2.
  int units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // one per character start
    if (byte >= 0xF0) ++units;           // a surrogate pair
  }
  return units;
}

// Division rounded up: 81 characters in 80 columns take 2 lines. Empty text still takes one.
// `columns` must be at least 1.
int wrappedLines(int length, int columns) { return std::max(1, (length + columns - 1) / columns); }

// A byte takes two digits and a blank, but the last on a line needs no blank: 80 columns hold 27
// bytes (27 * 3 - 1 = 80). Below 5 columns it is still one byte, which keeps the divisions by this
// value valid.
int bytesPerLine(int columns) { return std::max(1, (columns + 1) / 3); }

QString hexByte(std::uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  const QChar digits[2] = {QLatin1Char(kDigits[byte >> 4]), QLatin1Char(kDigits[byte & 0xF])};
  return QString(digits, 2);
}

const std::string& textOf(const TerminalRow& row) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kNone;
  if (const auto* text = row.asText()) return text->text;
  if (const auto* notice = row.asNotice()) return notice->text;
  return kNone;
}

}  // namespace

HexParts hexParts(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  HexParts parts;
  parts.offset = fromUtf8(Bytes::offset(offset)) + QStringLiteral("  ");
  parts.hex.reserve(kHexColumns);
  // The loop always runs over 16 slots, so a short last line is padded and its ASCII column stays
  // aligned.
  for (int slot = 0; slot < kHexSlots; ++slot) {
    if (slot > 0) parts.hex += slot == kHexSlots / 2 ? QStringLiteral("  ") : QStringLiteral(" ");
    parts.hex += std::size_t(slot) < bytes.size() ? hexByte(bytes[std::size_t(slot)]) : QStringLiteral("  ");
  }
  parts.hex += QStringLiteral("  ");
  parts.ascii = fromUtf8(Bytes::toAsciiColumn(bytes));
  return parts;
}

QString directionMark(RowKind kind) {
  switch (kind) {
    case RowKind::rx: return QStringLiteral("◂");
    case RowKind::tx: return QStringLiteral("▸");
    case RowKind::notice: return QStringLiteral("•");
  }
  return {};
}

QString rowSelectableText(const TerminalRow& row, const DisplaySettings& settings) {
  // The width of 80 affects only the runs, which are dropped here; the selectable text is the same
  // for any width.
  return RowLayout::build(row, settings.showTimestamps, 80).selectableText();
}

int RowLayout::contentColumn(bool showTimestamps) {
  // With the time 12 + 1 + 1 + 1 = 15, without it 1 + 1 = 2.
  return (showTimestamps ? kTimeColumns + kGapColumns : 0) + 1 + kGapColumns;
}

int RowLayout::lineCount(const TerminalRow& row, int columns) {
  columns = std::max(1, columns);
  if (row.asHex()) return 1;
  if (const auto* protocol = row.asProtocol()) {
    const ProtocolFrame& frame = protocol->frame;
    const int bytes = int(frame.bytes().size());
    // At 80 columns a frame of 30 bytes takes 1 summary line and 2 byte lines; a detail of 100
    // characters adds 2 more, 5 in all.
    int lines = 1 + (bytes + bytesPerLine(columns) - 1) / bytesPerLine(columns);
    if (frame.detail()) lines += wrappedLines(utf16Length(*frame.detail()), columns);
    return lines;
  }
  return wrappedLines(utf16Length(textOf(row)), columns);
}

// Adds one run per line; 100 characters at 80 columns give runs of 80 and 20. The caller appends
// the text to _selectable itself and passes the position where it begins, and _contentColumn must
// already be set.
void RowLayout::_wrap(const QString& text, int start, int columns, int firstLine, Ink ink) {
  const int column = _contentColumn;
  const int lines = wrappedLines(int(text.size()), columns);
  for (int i = 0; i < lines; ++i) {
    Run run;
    run.start = start + i * columns;
    run.text = text.mid(qsizetype(i) * columns, columns);
    run.length = int(run.text.size());
    run.line = firstLine + i;
    run.column = column;
    run.ink = ink;
    _add(std::move(run));
  }
}

RowLayout RowLayout::build(const TerminalRow& row, bool showTimestamps, int columns) {
  columns = std::max(1, columns);
  RowLayout layout;
  layout._kind = row.kind;
  const int contentCol = contentColumn(showTimestamps);
  layout._contentColumn = contentCol;
  if (showTimestamps) {
    const QString time = fromUtf8(TerminalBuffer::formatTime(row.time));
    layout._add({0, int(time.size()), 0, 0, time, Ink::time});
    layout._selectable += time;
  }
  // An automatic answer's sent row is marked by its own arrow.
  const QString mark = row.automatic ? QStringLiteral("↻") : directionMark(row.kind);
  // The mark follows the time directly in the text, while on the grid a blank column separates
  // them.
  layout._add({int(layout._selectable.size()), 1, 0, contentCol - 1 - kGapColumns, mark, Ink::mark});
  layout._selectable += mark;
  const int contentStart = int(layout._selectable.size());
  layout._contentStart = contentStart;

  if (const auto* text = row.asText()) {
    QString content = fromUtf8(text->text);
    if (content.isEmpty()) content = QStringLiteral(" ");  // an empty line keeps its height
    layout._dim = !text->complete;
    layout._selectable += content;
    layout._wrap(content, contentStart, columns, 0, Ink::text);
  } else if (const auto* notice = row.asNotice()) {
    const QString content = fromUtf8(notice->text);
    layout._selectable += content;
    layout._wrap(content, contentStart, columns, 0, Ink::notice);
  } else if (const auto* hex = row.asHex()) {
    HexParts parts = hexParts(hex->offset, hex->bytes());
    // Without the time the content starts at character 1, so the hex column starts at 11 and the
    // ASCII column at 61; on the grid they are at columns 12 and 62.
    const int hexStart = contentStart + kOffsetColumns;
    const int asciiStart = hexStart + kHexColumns;
    layout._selectable += parts.offset + parts.hex + parts.ascii;
    layout._bytesStart = hexStart;
    layout._asciiStart = asciiStart;
    layout._add({contentStart, kOffsetColumns, 0, contentCol, parts.offset, Ink::hexOffset});
    layout._add({hexStart, kHexColumns, 0, contentCol + kOffsetColumns, parts.hex, Ink::text});
    const int asciiLength = int(parts.ascii.size());
    layout._add({asciiStart, asciiLength, 0, contentCol + kOffsetColumns + kHexColumns, std::move(parts.ascii),
                 Ink::hexAscii});
  } else if (const auto* protocol = row.asProtocol()) {
    const ProtocolFrame& frame = protocol->frame;
    layout._suspicious = frame.isSuspicious();
    const QString summary = fromUtf8(frame.summary());
    // The summary keeps one line; room is left for the verdict mark after it.
    const int room = std::max(1, columns - 2);
    // With 20 columns the room is 18, so a summary of 25 characters shows 17 and the ellipsis. The
    // run still covers all 25, and a selection copies the full summary.
    const QString shown = summary.size() <= room ? summary : summary.left(room - 1) + QStringLiteral("…");
    Run head{contentStart, int(summary.size()), 0, contentCol, shown, Ink::summary};
    head.bold = true;
    head.alarm = layout._suspicious;
    layout._add(std::move(head));
    layout._selectable += summary;
    const int hexStart = int(layout._selectable.size());
    layout._bytesStart = hexStart;
    if (frame.isVerified() || layout._suspicious) {
      // Length 0 keeps the verdict out of the selection. At 80 columns the summary fills at most
      // 78, then come a blank and the mark in the last column.
      Run verdict{hexStart, 0, 0, contentCol + int(shown.size()) + kGapColumns,
                  frame.isVerified() ? QStringLiteral("✓") : QStringLiteral("!"), Ink::verdict};
      verdict.bold = true;
      verdict.alarm = !frame.isVerified();
      layout._add(std::move(verdict));
    }

    // The bytes, wrapping, in runs of one role each.
    const std::vector<std::uint8_t>& bytes = frame.bytes();
    const int count = int(bytes.size());
    // Bytes that no segment covers stay junk; segments reaching outside the frame are clipped to
    // it below.
    std::vector<FieldRole> roles(bytes.size(), FieldRole::junk);
    for (auto segment = frame.segments().rbegin(); segment != frame.segments().rend(); ++segment) {
      // Walked backwards so that the first segment holding a byte sets its role.
      for (int i = std::max(0, segment->start); i < std::min(count, segment->start + segment->length); ++i)
        roles[std::size_t(i)] = segment->role;
    }
    // A frame without a checksum result is not a failure; only an explicit false is.
    const bool crcFailed = frame.crcOk() == std::optional<bool>(false);
    const int perLine = bytesPerLine(columns);
    int byteLines = 0;
    for (int first = 0; first < count;) {
      const int line = 1 + first / perLine;
      const int lineEnd = std::min(count, (first / perLine + 1) * perLine);
      int last = first + 1;
      while (last < lineEnd && roles[std::size_t(last)] == roles[std::size_t(first)]) ++last;
      Run run;
      run.start = hexStart + first * 3;
      // The blank after a run counts as part of it, except at the end of the frame, so
      // neighbouring runs leave no gap in the text. Four bytes split 1 + 3 give lengths 3 and 8,
      // together the 11 characters of "AA BB CC DD".
      run.length = (last - first) * 3 - (last == count ? 1 : 0);
      run.line = line;
      run.column = contentCol + (first % perLine) * 3;
      for (int i = first; i < last; ++i) {
        if (i > first) run.text += QLatin1Char(' ');
        run.text += hexByte(bytes[std::size_t(i)]);
      }
      run.ink = Ink::frameByte;
      run.role = roles[std::size_t(first)];
      run.bold = run.role == FieldRole::command;
      run.alarm = run.role == FieldRole::crc && crcFailed;
      layout._add(std::move(run));
      byteLines = line;
      first = last;
    }
    layout._selectable += fromUtf8(Bytes::toHexString(bytes));
    if (frame.detail()) {
      const QString detail = fromUtf8(*frame.detail());
      const int detailStart = int(layout._selectable.size());
      layout._detailStart = detailStart;
      layout._selectable += detail;
      // Remembers where the detail's runs begin, so that only they get the alarm flag. For a frame
      // without bytes byteLines is still 0 and the detail goes right under the summary.
      const std::size_t before = layout._runs.size();
      layout._wrap(detail, detailStart, columns, byteLines + 1, Ink::detail);
      for (std::size_t i = before; i < layout._runs.size(); ++i) layout._runs[i].alarm = layout._suspicious;
    }
  }
  layout._lines = 1;
  for (const Run& run : layout._runs) layout._lines = std::max(layout._lines, run.line + 1);
  return layout;
}

std::vector<std::pair<int, int>> RowLayout::matchRanges(const OutputSearch::Hit& hit) const {
  using Part = OutputSearch::Part;
  // An empty match has no range; the byte formulas below rely on at least one byte.
  if (hit.to <= hit.from) return {};
  switch (hit.part) {
    case Part::text:
    case Part::summary: return {{_contentStart + hit.from, _contentStart + hit.to}};
    case Part::detail: return {{_detailStart + hit.from, _detailStart + hit.to}};
    case Part::bytes:
      if (_asciiStart >= 0) {
        // Slot i of the hex column: 3 columns a byte, one more blank after the 8th.
        auto slot = [](int i) { return 3 * i + (i >= kHexSlots / 2 ? 1 : 0); };
        // For bytes 7 and 8 (from 7, to 9) the slots begin at 21 and 25, which gives [21, 27) in
        // the hex column and [7, 9) in the ASCII column. The + 2 takes in the last byte's digits
        // but not the blank after it.
        return {{_bytesStart + slot(hit.from), _bytesStart + slot(hit.to - 1) + 2},
                {_asciiStart + hit.from, _asciiStart + hit.to}};
      }
      return {{_bytesStart + 3 * hit.from, _bytesStart + 3 * (hit.to - 1) + 2}};
  }
  return {};
}

// Relies on build adding the runs of a line from left to right. A column in a gap maps to the end
// of the run before it, and past a shortened summary to the end of the full one. Runs of length 0,
// such as the verdict, are skipped.
int RowLayout::characterAt(int line, int column) const {
  if (line < 0) return 0;
  if (line >= _lines) return int(_selectable.size());
  const Run* previous = nullptr;
  for (const Run& run : _runs) {
    if (run.line != line || run.length == 0) continue;
    if (column < run.column) return previous ? previous->start + previous->length : run.start;
    if (column < run.column + run.text.size()) return run.start + std::min(run.length, column - run.column);
    previous = &run;
  }
  return previous ? previous->start + previous->length : int(_selectable.size());
}

}  // namespace quorl
