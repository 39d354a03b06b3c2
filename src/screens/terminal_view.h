#pragma once
// The output of the active session: the rows of its terminal buffer, newest at the bottom, as
// text lines, hex lines or coloured DAV frames, painted straight from the buffer.
//
// Costs: a paint asks the buffer for the rows on screen only (`rowAt`), lays them out on the
// character grid of one monospace font and draws them; rows off screen are never laid out, and
// measuring a row only counts its wrapped lines. The scroll bar counts rows, not pixels, so
// 20,000 rows cost no more than 20. The view follows the session's `changed()` (at most once per
// tick of received data) and repaints only when the rows, the display settings or the theme
// changed.
//
// Position (OutputWindow): at the bottom with autoscroll on it follows the newest rows; scrolled
// up, or with autoscroll off, it holds the rows being read still (by row id) while rows arrive
// below or are trimmed from the front, and the pill counts the rows that came below. While the
// session's output is paused (OutputPause) it shows the rows as they were at the pause.
//
// Repainting: rows that keep their id and place on screen are not painted again; rows that all
// moved by one distance (new rows arriving while the view follows) are scrolled with their
// pixels; only the open row, newly shown rows and rows that changed their place otherwise are
// painted. Resizes, the theme, the display settings, selections, finds and a moved hold paint
// the whole view.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QVariantAnimation>

#include <cstdint>
#include <optional>
#include <vector>

#include "screens/row_layout.h"
#include "screens/row_painter.h"
#include "session/output_window.h"
#include "widgets/popup_menu.h"

class QMenu;

namespace quorl {

class ActivityStrip;
class JumpToBottomPill;
class OutputEmptyState;
class OutputPause;
class OutputSearch;
class SessionController;

class TerminalView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kEntranceMs = 140;      // a new row fades and slides in
  static constexpr int kEntranceOffsetPx = 8;  // … from this far below
  static constexpr int kJumpMs = 260;          // back to the newest rows
  static constexpr int kCornerPx = 12;
  static constexpr int kInsetPx = 4;  // between the rounded border and the rows
  static constexpr int kPadXPx = 8;
  static constexpr int kPadYPx = 4;
  static constexpr int kRowGapPx = 2;
  static constexpr int kFrameGapPx = 6;

  explicit TerminalView(SessionController* session, QWidget* parent = nullptr);
  ~TerminalView() override;

  SessionController* session() const { return _session; }

  // ---- position ----
  bool atBottom() const { return _atBottom; }
  // Following the newest rows (else holding the rows on screen).
  bool following() const { return _window.following(); }
  // Rows that came below while the view holds (what the pill counts).
  std::size_t waitingRows() const { return _window.waiting(); }
  // The session's output is paused: the view shows the rows as they were at the pause.
  bool paused() const { return _paused; }
  // Back to the newest rows, animated.
  void jumpToBottom();
  // Turns the session's autoscroll on or off (not saved); on also jumps to the newest rows.
  void setAutoscroll(bool on);

  // ---- where rows are ----
  struct Hit {
    int row = -1;       // index in the buffer; -1: no row there
    int character = 0;  // in the row's selectable text
  };
  // The row and character under a point of the viewport.
  Hit hitTest(QPoint point);
  // Where row `index` lies in the viewport; empty when it is not on screen.
  QRect rowRect(int index);
  // Where the character cell at `line` and grid `column` of row `index` lies in the viewport;
  // empty when the row is not on screen.
  QRectF cellRect(int index, int line, int column);
  // Index of the topmost row on screen (the scroll bar's value).
  int topRow() const { return _top; }

  // ---- find ----
  // The search whose matches the rows on screen show highlighted (not owned; nullptr: none).
  // Clearing it also ends the hold of `revealRow`.
  void setSearch(const OutputSearch* search);
  const OutputSearch* search() const { return _search; }
  // Scrolls row `index` into view unless it is wholly there already, then holds the rows on
  // screen still while rows arrive (whatever autoscroll says) until the user scrolls to the
  // newest rows, jumps there, or the search goes.
  void revealRow(int index);
  bool holdsForSearch() const { return _window.pinned(); }

  // ---- selection and copying ----
  // The selected characters of the selected rows run together, "" when nothing is selected.
  QString selectedText();
  // The selection as it is copied: every row of it on a line of its own ("" when none).
  QString selectionForCopy();
  // Selects from character `fromChar` of row `fromRow` to character `toChar` of row `toRow`.
  void select(int fromRow, int fromChar, int toRow, int toChar);
  void selectAll();
  void clearSelection();
  // The first and last buffer index of the rows the selection touches; none without one.
  std::optional<std::pair<int, int>> selectedRows();
  // The selection on the clipboard, every row on a line of its own.
  void copySelection();
  // Every row (the session's export) on the clipboard, unless there is none.
  void copyAll();
  // The context menu, opened at a point of the viewport.
  QMenu* openMenu(QPoint point);

  JumpToBottomPill* pill() const { return _pill; }
  ActivityStrip* activityStrip() const { return _strip; }
  // The empty state while there are no rows, else nullptr.
  OutputEmptyState* emptyState() const { return _empty; }
  // Rows that are playing their entrance now.
  bool isAnimatingEntrance() const { return _entrance.state() == QAbstractAnimation::Running; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _offerSelection();
  struct Placed {
    int index;
    std::int64_t id;
    bool open;  // the open row, whose text may still grow
    int top;    // viewport y
    int height;
    RowLayout layout;
  };
  // A place in the rows that survives rows arriving and being trimmed: a row id (the open row
  // counts as the id it will get) and a character.
  struct Mark {
    std::int64_t id = 0;
    int character = 0;
  };

  struct Range {
    int fromRow, fromChar, toRow, toChar;
  };

  void _follow();
  // Catches up with the buffer when its rows or the display changed since the last look: the
  // session may feed the buffer (and trim it) early under a flood, before it notifies.
  void _syncRows();
  void _followTheme();
  void _setupFonts();
  void _relayout(bool reset);
  int _columns() const;
  int _rowHeight(int index) const;
  // Top row and its hidden pixels when the newest row sits at the bottom edge.
  std::pair<int, int> _bottomTop() const;
  const std::vector<Placed>& _placed();
  std::int64_t _idAt(int index) const;
  // The row at `index` as the view shows it (while paused, the open row as it was at the pause).
  const TerminalRow& _rowAt(int index) const;
  OutputWindow::Rows _shownRows() const;
  // Asks for the paint of what changed on screen since `before` was placed; rows that only
  // moved are scrolled with their pixels.
  void _repaintChanged(const std::vector<Placed>& before);
  // The distance every closed row still on screen moved since `before` (0: none, or not all
  // the same).
  int _commonShift(const std::vector<Placed>& before, const std::vector<Placed>& after) const;
  // Where the rows playing their entrance are drawn, from their start below to their place.
  QRegion _enteringRegion();
  std::optional<int> _indexOf(std::int64_t id) const;
  void _onScrolled(int value);
  void _setPosition(int top, int hiddenPx);
  void _updateEmptyState();
  void _placeOverlays();
  std::optional<Range> _selectedRange();
  std::optional<Mark> _markAt(QPoint point);

  QPointer<SessionController> _session;
  RowPainter _painter;
  double _fontSize = 0;
  bool _showTimestamps = true;
  bool _autoscroll = true;

  std::uint64_t _revision = ~std::uint64_t(0);
  std::uint64_t _resetCount = ~std::uint64_t(0);
  int _rowCount = 0;
  int _top = 0;          // index of the topmost row on screen
  int _hiddenPx = 0;     // of the topmost row, above the viewport
  int _maxTop = 0;
  int _bottomHiddenPx = 0;  // of the topmost row when the newest sits at the bottom edge
  bool _hasOpenRow = false;
  std::int64_t _lastClosedId = -1;
  bool _atBottom = true;
  OutputWindow _window;
  QPointer<OutputPause> _pause;
  bool _paused = false;
  bool _settingScroll = false;
  bool _painting = false;

  const OutputSearch* _search = nullptr;

  std::vector<Placed> _placedRows;
  bool _placedValid = false;

  // Entrance: rows with ids above this play it while the animation runs.
  std::int64_t _lastShownId = -1;
  std::int64_t _enteringAfterId = -1;
  QElapsedTimer _lastArrival;
  QVariantAnimation _entrance;
  QVariantAnimation _jump;

  std::optional<Mark> _selectAnchor;
  std::optional<Mark> _selectCursor;
  bool _selecting = false;

  JumpToBottomPill* _pill = nullptr;
  ActivityStrip* _strip = nullptr;
  OutputEmptyState* _empty = nullptr;
  PopupMenu _menu;
};

}  // namespace quorl
