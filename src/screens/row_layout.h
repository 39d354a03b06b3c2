#pragma once
// Where the parts of one output row lie on the view's character grid, and the plain text the row
// contributes to a selection. Every row is laid out on the same grid of one monospace font:
// the time stamp, the direction mark, then the content, which wraps by whole characters (text,
// notices, the bytes and the detail of a frame) or is clipped (a hex line). Measuring a row
// (`lineCount`) builds nothing; `build` makes the runs only for rows that are painted.
#include <QString>

#include <vector>

#include "protocol/protocol_lens.h"
#include "session/output_search.h"
#include "session/terminal_buffer.h"

namespace quorl {

struct DisplaySettings;

// The three parts of a hex line: the offset column with its two blanks, the 16-slot hex column
// (two blanks for a missing byte, one between slots, one more between the 8th and 9th, two
// blanks after), and the ASCII column.
struct HexParts {
  QString offset;
  QString hex;
  QString ascii;
};
HexParts hexParts(std::uint64_t offset, std::span<const std::uint8_t> bytes);

// "◂" received, "▸" sent, "•" notice.
QString directionMark(RowKind kind);

// The plain text a row contributes to a selection: the time (when shown), the direction mark and
// the content, run together.
QString rowSelectableText(const TerminalRow& row, const DisplaySettings& settings);

class RowLayout {
 public:
  // How a run is drawn; the painter turns it into a colour and a font.
  enum class Ink : std::uint8_t {
    time,       // muted
    mark,       // colour of the row's kind, with a glow
    text,       // colour of the row's kind
    notice,     // italic, with a faint glow
    hexOffset,  // muted
    hexAscii,   // colour of the row's kind at 65 %
    summary,    // bold; the error colour when the frame is suspicious
    verdict,    // check mark (ok) or exclamation mark (error); not selectable
    frameByte,  // colour of the field role
    detail,     // italic; the error colour when the frame is suspicious, else secondary text
  };

  struct Run {
    int start = 0;   // first character of the selectable text the run shows
    int length = 0;  // characters of the selectable text it covers (0: not selectable)
    int line = 0;    // line of the row, from 0
    int column = 0;  // grid column of its first character
    QString text;    // as drawn; shorter than `length` where it was cut with an ellipsis
    Ink ink = Ink::text;
    FieldRole role = FieldRole::junk;  // of a frame byte
    bool bold = false;
    bool alarm = false;  // drawn in the error colour (a failed check, a suspicious frame)
  };

  static constexpr int kTimeColumns = 12;  // "HH:MM:SS.mmm"
  static constexpr int kGapColumns = 1;

  // Grid column where the content starts.
  static int contentColumn(bool showTimestamps);
  // Lines the row takes with `columns` characters of content per line (at least 1).
  static int lineCount(const TerminalRow& row, int columns);
  static RowLayout build(const TerminalRow& row, bool showTimestamps, int columns);

  RowKind kind() const { return _kind; }
  int lines() const { return _lines; }
  // Drawn dimmed: an incomplete text row.
  bool dim() const { return _dim; }
  bool suspicious() const { return _suspicious; }
  const QString& selectableText() const { return _selectable; }
  const std::vector<Run>& runs() const { return _runs; }

  // The character of the selectable text at that grid position (from 0 to its length): before
  // the first run of the line its start, past the last its end; above the row 0, below it the
  // end.
  int characterAt(int line, int column) const;

  // Where a match of the output search lies in the selectable text, as [from, to) ranges: one,
  // or for the bytes of a hex line two (the hex slots and the ASCII column).
  std::vector<std::pair<int, int>> matchRanges(const OutputSearch::Hit& hit) const;

 private:
  void _add(Run run) { _runs.push_back(std::move(run)); }
  void _wrap(const QString& text, int start, int columns, int firstLine, RowLayout::Ink ink);

  RowKind _kind = RowKind::rx;
  int _contentColumn = 0;
  // Where the parts a search can match start in the selectable text.
  int _contentStart = 0;  // text, notice, a frame's summary
  int _bytesStart = 0;    // the hex column, a frame's bytes
  int _asciiStart = -1;   // the ASCII column of a hex line
  int _detailStart = 0;   // a frame's detail
  int _lines = 1;
  bool _dim = false;
  bool _suspicious = false;
  QString _selectable;
  std::vector<Run> _runs;
};

}  // namespace quorl
