#pragma once
// Where the output view looks into the rows of a terminal buffer, in row ids rather than pixels:
// following the newest rows, or holding a row (the anchor, the topmost on screen) where the user
// put it while rows arrive below and old rows are trimmed from the front.
//
// Rules:
//   - Following shows the end. It is entered by reaching the end with autoscroll on, by
//     `follow()`, and by a reset of the rows when autoscroll is on.
//   - Any scroll away from the end holds, whatever autoscroll says. A hold is kept by the anchor's
//     id, so appends and front trims do not move the rows on screen; once the anchor itself is
//     trimmed, the oldest row left is held instead (from its top).
//   - With autoscroll off the view never follows: at the end it holds there and new rows go below.
//   - A pinned hold (a row the find bar showed) stays even at the end, until the user scrolls to
//     the end, `follow()`, `unpin()` or a reset of the rows.
//   - `waiting()` counts the closed rows that came below since the hold began (or since the user
//     last saw the end), for "К последним".
//
// Pure C++, single-threaded; the caller turns positions into pixels.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "session/terminal_buffer.h"

namespace quorl {

class OutputWindow {
 public:
  // The rows there are to show: closed rows with the consecutive ids firstId..lastId (none when
  // lastId < firstId), then the open row when `open`, which counts as id lastId + 1 (the id it
  // will get when it closes).
  struct Rows {
    std::int64_t firstId = 0;
    std::int64_t lastId = -1;
    bool open = false;
    std::uint64_t resets = 0;  // grows when every row was replaced (rebuilt, cleared)

    std::size_t count() const;
    // Index of the row with `id`; an id above the last closed one is the open row's. None when
    // that row is not (or no longer) held.
    std::optional<std::size_t> indexOf(std::int64_t id) const;
    // Id of the row at `index` (< count()).
    std::int64_t idAt(std::size_t index) const { return firstId + std::int64_t(index); }

    static Rows of(const TerminalBuffer& buffer);
  };

  explicit OutputWindow(bool autoscroll = true) : _autoscroll(autoscroll), _following(autoscroll) {}

  // The stored setting. Off stops following and holds where the view is; on does not move a
  // held view (the caller jumps to the end, which then follows).
  void setAutoscroll(bool on);
  bool autoscroll() const { return _autoscroll; }

  // The rows changed: appended at the end, trimmed at the front, or all replaced (`resets`
  // grew), which follows again when autoscroll is on and otherwise holds the newest row
  // (the caller places a held view at the end after a reset and reports it with `scrolled`).
  // Returns whether it was a reset.
  bool update(const Rows& rows);

  // The user moved the view: `top` is the index of the topmost row on screen, `offset` the part
  // of it above the screen (opaque to the window), `atEnd` whether the newest row is wholly
  // shown at the bottom.
  void scrolled(std::size_t top, int offset, bool atEnd);
  // Holds the row at `top` even at the end (a match the find bar showed).
  void hold(std::size_t top, int offset);
  // Holds the row at `top` and keeps holding it, at the end too, whatever happens to the rows,
  // until the user scrolls to the end, `follow()`, `unpin()` or a reset.
  void pin(std::size_t top, int offset);
  // Ends a pin without moving; the caller reports where the view is with `scrolled`.
  void unpin() { _pinned = false; }
  bool pinned() const { return _pinned; }
  // The rows held came to reach the end (the view grew, rows got shorter): a pinned view stays
  // held there, any other is at the end as if the user had scrolled there.
  void reachedEnd(std::size_t top, int offset);
  // Back to the newest rows: follows when autoscroll is on; otherwise the caller scrolls to the
  // end, which holds there.
  void follow();

  bool following() const { return _following; }
  const Rows& rows() const { return _rows; }
  std::int64_t anchorId() const { return _anchorId; }
  // Index of the anchor now, and the part of it above the screen.
  std::size_t anchorIndex() const;
  int anchorOffset() const { return _anchorOffset; }
  std::size_t waiting() const;

 private:
  void _holdAt(std::size_t top, int offset);
  void _seenAll() { _seenId = _rows.lastId; }

  Rows _rows;
  bool _autoscroll;
  bool _following;
  bool _started = false;
  bool _pinned = false;
  std::int64_t _anchorId = 0;
  int _anchorOffset = 0;
  std::int64_t _seenId = -1;  // the newest closed row the user had in reach when the hold began
};

}  // namespace quorl
