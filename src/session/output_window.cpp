/*
 * Keeps the view's place in a snapshot of row ids, as an anchor id with an offset. `update` stores
 * each new snapshot, and the scroll and hold calls turn their indexes into ids against it, so it
 * has to run before them. Scrolling, pinning and reaching the end all fix a held place through
 * `hold`.
 */
#include "session/output_window.h"

#include <algorithm>

namespace quorl {

std::size_t OutputWindow::Rows::count() const {
  return std::size_t(std::max<std::int64_t>(0, lastId - firstId + 1)) + (open ? 1 : 0);
}

std::optional<std::size_t> OutputWindow::Rows::indexOf(std::int64_t id) const {
  if (id < firstId) return std::nullopt;
  if (id <= lastId) return std::size_t(id - firstId);
  if (open && count() > 0) return count() - 1;
  return std::nullopt;
}

OutputWindow::Rows OutputWindow::Rows::of(const TerminalBuffer& buffer) {
  const std::size_t closed = buffer.closedRowCount();
  Rows rows;
  rows.lastId = buffer.nextId() - 1;
  // With no closed rows the range is empty and an open row still gets id lastId + 1 at index 0.
  rows.firstId = closed > 0 ? buffer.idAt(0) : rows.lastId + 1;
  rows.open = buffer.rowCount() > closed;
  rows.resets = buffer.resetCount();
  return rows;
}

void OutputWindow::setAutoscroll(bool on) {
  if (on == _autoscroll) return;
  _autoscroll = on;
  if (!on) _following = false;
}

bool OutputWindow::update(const Rows& rows) {
  // The first snapshot has nothing to compare with, so it never counts as a reset.
  const bool reset = _started && rows.resets != _rows.resets;
  _started = true;
  _rows = rows;
  if (reset) {
    _pinned = false;  // the row pinned is gone
    _following = _autoscroll;
    _anchorId = rows.count() > 0 ? rows.idAt(rows.count() - 1) : rows.lastId + 1;
    _anchorOffset = 0;
    _seenAll();
  } else if (_anchorId < rows.firstId) {
    // The row held was trimmed: the oldest row left takes its place, from its top.
    _anchorId = rows.firstId;
    _anchorOffset = 0;
  }
  return reset;
}

void OutputWindow::scrolled(std::size_t top, int offset, bool atEnd) {
  if (atEnd) {
    _pinned = false;  // back at the newest rows
    _seenAll();
    if (_autoscroll) {
      _following = true;
      return;
    }
  }
  hold(top, offset);
}

void OutputWindow::hold(std::size_t top, int offset) {
  // `update` leaves `_seenId` behind while following, so it is brought up to date before the flag
  // drops; otherwise `waiting` would count rows already shown.
  if (_following) _seenAll();
  _following = false;
  _holdAt(top, offset);
}

void OutputWindow::pin(std::size_t top, int offset) {
  hold(top, offset);
  _pinned = true;
}

void OutputWindow::reachedEnd(std::size_t top, int offset) {
  if (_pinned) {
    hold(top, offset);
  } else {
    scrolled(top, offset, true);
  }
}

void OutputWindow::follow() {
  _pinned = false;
  _seenAll();
  _following = _autoscroll;
}

void OutputWindow::_holdAt(std::size_t top, int offset) {
  const std::size_t count = _rows.count();
  if (count == 0) {
    _anchorId = _rows.lastId + 1;
    _anchorOffset = 0;
    return;
  }
  _anchorId = _rows.idAt(std::min(top, count - 1));
  _anchorOffset = offset;
}

std::size_t OutputWindow::anchorIndex() const { return _rows.indexOf(_anchorId).value_or(0); }

std::size_t OutputWindow::waiting() const {
  if (_following) return 0;
  // Trimmed rows are not counted: with `_seenId` 10 and rows 15..20, since is 14 and 6 wait, not
  // 10.
  const std::int64_t since = std::max(_seenId, _rows.firstId - 1);
  return std::size_t(std::max<std::int64_t>(0, _rows.lastId - since));
}

}  // namespace quorl
