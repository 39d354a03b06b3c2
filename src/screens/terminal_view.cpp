/*
 * Shows the rows of a session's buffer in a scroll area whose scroll bar counts rows, not pixels.
 * Session, pause and display changes arrive in _follow(); _syncRows() compares them with the state
 * cached here, _relayout() picks the top row and _placed() lays out just the rows on screen, which
 * painting, hit testing and selection then read. OutputWindow keeps whether the view follows the
 * end or holds a place, and _setPosition() carries that place to the scroll bar. Row indices shift
 * when old rows are trimmed, so what must outlast a change is kept by row id. Most entry points
 * sync before they use an index.
 */
#include "screens/terminal_view.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "screens/activity_strip.h"
#include "screens/jump_to_bottom_pill.h"
#include "screens/output_empty_state.h"
#include "screens/terminal_view_accessible.h"
#include "session/output_pause.h"
#include "session/output_search.h"
#include "session/recording_session.h"
#include "session/session_controller.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {

constexpr int kMinColumns = 8;  // of content, however narrow the view

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

TerminalView::TerminalView(SessionController* session, QWidget* parent)
    : QAbstractScrollArea(parent), _session(session) {
  TerminalViewAccessible::install();
  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_TranslucentBackground, false);
  setViewportMargins(kInsetPx, kInsetPx, kInsetPx, kInsetPx);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Вывод терминала"));
  viewport()->setAccessibleName(QStringLiteral("Вывод терминала"));
  viewport()->setAutoFillBackground(false);
  // Qt no longer erases the viewport before a paint, so paintEvent() has to fill each exposed part
  // itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setAccessibleName(QStringLiteral("Прокрутка вывода"));
  // The scroll bar's value is the index of the top row, so one step is one row.
  verticalScrollBar()->setSingleStep(1);

  _strip = new ActivityStrip(this);
  _pill = new JumpToBottomPill(this);
  connect(_pill, &QAbstractButton::clicked, this, &TerminalView::jumpToBottom);

  _entrance.setDuration(kEntranceMs);
  _entrance.setStartValue(0.0);
  _entrance.setEndValue(1.0);
  _entrance.setEasingCurve(QEasingCurve::OutCubic);
  // Each step of an entrance paints the entering rows only.
  connect(&_entrance, &QVariantAnimation::valueChanged, this, [this] { viewport()->update(_enteringRegion()); });
  // Once the animation has stopped, paintEvent() takes the progress as 1, so this last paint
  // leaves the rows opaque and in their places.
  connect(&_entrance, &QVariantAnimation::finished, this, [this] { viewport()->update(_enteringRegion()); });

  _jump.setDuration(kJumpMs);
  _jump.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_jump, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(int(std::lround(v.toDouble()))); });
  // The end value was fixed when the jump began. Rows that arrived meanwhile have moved _maxTop,
  // so the jump finishes at the present end.
  connect(&_jump, &QVariantAnimation::finished, this, [this] { verticalScrollBar()->setValue(_maxTop); });

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TerminalView::_onScrolled);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, &TerminalView::_followTheme);

  if (_session) {
    // The pause first: it follows the session's notifications before the view reads it.
    _pause = &OutputPause::of(*_session);
    _paused = _pause->paused();
    connect(_pause, &OutputPause::changed, this, &TerminalView::_follow);
    connect(_session, &SessionController::changed, this, &TerminalView::_follow);
    _window = OutputWindow(_session->display().autoscroll);
    // Rows already there when the view opens are not new to the user: no entrance for them.
    _lastShownId = _session->buffer().nextId() - 1;
  }
  _follow();
}

TerminalView::~TerminalView() = default;

// ---- following the session ----

void TerminalView::_follow() {
  if (!_session) return;
  _syncRows();
  _updateEmptyState();
  _strip->setFlow(_session->rxActive()   ? ActivityStrip::Flow::rx
                  : _session->txActive() ? ActivityStrip::Flow::tx
                                         : ActivityStrip::Flow::none);
}

// Brings the cached state up to date with the pause, the display settings and the buffer. Methods
// that read rows call it first, because the buffer may have changed since the last notification.
// It compares counters and settings, so a call that finds nothing new does no layout.
void TerminalView::_syncRows() {
  if (!_session) return;
  if (_pause) _pause->sync();
  const bool paused = _pause && _pause->paused();
  const bool pauseChanged = paused != _paused;
  _paused = paused;
  const DisplaySettings& display = _session->display();
  const bool fonts = display.fontSize != _fontSize || display.showTimestamps != _showTimestamps;
  if (fonts) {
    _fontSize = display.fontSize;
    _showTimestamps = display.showTimestamps;
    _setupFonts();
  }
  const bool autoscrollChanged = display.autoscroll != _autoscroll;
  _autoscroll = display.autoscroll;
  if (autoscrollChanged) {
    // Off holds what is on screen now; on follows again from the bottom.
    if (!_autoscroll && _window.following()) _window.hold(std::size_t(_top), _hiddenPx);
    // Runs after hold(), which needs _top and _hiddenPx as they were last shown, before any new
    // layout moves them.
    _window.setAutoscroll(_autoscroll);
    if (_autoscroll && _atBottom) _window.reachedEnd(std::size_t(_top), _hiddenPx);
  }
  const TerminalBuffer& buffer = _session->buffer();
  const bool reset = buffer.resetCount() != _resetCount;
  const bool rows = buffer.revision() != _revision;
  // The marks name rows from before the reset, so the selection goes with them.
  if (reset) {
    _resetCount = buffer.resetCount();
    _selectAnchor.reset();
    _selectCursor.reset();
  }
  if (rows || fonts || reset || pauseChanged || autoscrollChanged) {
    // Stored before the layout: _repaintChanged() calls _placed(), which syncs again, and that
    // inner call must find nothing changed or it would start another layout.
    _revision = buffer.revision();
    // What was on screen, to repaint only what changes (closed rows never change).
    std::vector<Placed> before;
    // Old pixels can be reused only if the old placement is known and the fonts are the same. With
    // a search on, highlights may change on rows that did not, which the comparison of rows would
    // miss, so everything is painted.
    const bool partial = _placedValid && !_painting && !fonts && !reset && !_search;
    // Taken before _relayout() marks the placement invalid; _placed() then fills _placedRows
    // afresh, and the two lists can be compared.
    if (partial) before = std::move(_placedRows);
    _relayout(reset);
    // The pixels move first, so that what is asked to be painted from here on is where it ends.
    if (partial) _repaintChanged(before);
    // Rows not shown before enter with a short fade; rows that come in a steady stream (the
    // last ones less than an entrance ago) just appear, so a flood costs one paint per tick.
    if (_lastClosedId > _lastShownId) {
      const bool steady = _lastArrival.isValid() && _lastArrival.elapsed() < kEntranceMs;
      if (!reset && !steady && _atBottom) {
        // Rows with a higher id than this are the ones that enter: with 40 shown last and 43
        // closed now, 41 to 43 fade in.
        _enteringAfterId = _lastShownId;
        _entrance.stop();
        _entrance.start();
      }
      // Restarted for each batch of new rows, faded or not, so a stream counts as steady for as
      // long as its gaps stay shorter than an entrance.
      _lastArrival.restart();
      _lastShownId = _lastClosedId;
    }
    if (partial) {
      // Rows entering now are drawn afresh at every step wherever they moved.
      if (isAnimatingEntrance()) viewport()->update(_enteringRegion());
    } else if (!_painting) {
      viewport()->update();
    } else {
      // Found while painting part of the viewport: the rest is painted next.
      QMetaObject::invokeMethod(viewport(), qOverload<>(&QWidget::update), Qt::QueuedConnection);
    }
    TerminalViewAccessible::rowsChanged(this);
  }
}

// Compares the rows placed before and after a layout, scrolls the pixels they share and asks for a
// paint of the rest. _commonShift() gives the distance; with 0 nothing is scrolled, and just the
// rows that differ are painted where they are.
void TerminalView::_repaintChanged(const std::vector<Placed>& before) {
  const std::vector<Placed>& after = _placed();
  const int shift = _commonShift(before, after);
  // Closed rows never change: rows that all moved by one distance (new rows below while
  // following, old ones trimmed above) keep their pixels, scrolled, and only what is new is
  // painted. The rectangle form leaves the viewport's children where they are.
  QRegion changed;
  if (shift != 0) {
    // Qt scrolls pixels only where no sibling lies over them, and otherwise paints the whole
    // viewport: the strip along the bottom edge stays out of the scrolled part, and what it
    // covers is painted.
    QRect area = viewport()->rect();
    // The strip's geometry is in the view's coordinates and the area in the viewport's, hence the
    // subtraction. bottom() is the last pixel row inside a QRect: with the strip at 290 and the
    // viewport at 8, the strip starts at 282 and the area ends at 281.
    area.setBottom(std::min(area.bottom(), _strip->geometry().top() - viewport()->y() - 1));
    viewport()->scroll(0, shift, area);
    changed += QRegion(viewport()->rect()) - area;
  }
  // An open row never counts as the same, since its text can grow while its id and height stay as
  // they were.
  auto same = [shift](const Placed& was, const Placed& now) {
    return was.id == now.id && !was.open && !now.open && was.top + shift == now.top && was.height == now.height;
  };
  // With what the row's glows reach of its neighbours.
  const int bleed = _painter.bleedPx();
  auto rect = [this, bleed](const Placed& p) {
    return QRect(0, p.top - bleed, viewport()->width(), p.height + 2 * bleed);
  };
  for (const Placed& now : after) {
    if (std::none_of(before.begin(), before.end(), [&](const Placed& was) { return same(was, now); }))
      changed += rect(now);
  }
  for (const Placed& was : before) {
    // The row is gone or differs, but its old pixels have already moved with the scroll, so the
    // place to paint over is the shifted one.
    if (std::none_of(after.begin(), after.end(), [&](const Placed& now) { return same(was, now); }))
      changed += rect(was).translated(0, shift);
  }
  if (!changed.isEmpty()) viewport()->update(changed.intersected(viewport()->rect()));
}

// The part of the viewport that the entrance animation touches. It covers the whole way of the
// slide, so a step also clears what the step before it drew lower down.
QRegion TerminalView::_enteringRegion() {
  QRegion region;
  const int bleed = _painter.bleedPx();
  for (const Placed& placed : _placed()) {
    if (placed.open || placed.id <= _enteringAfterId) continue;
    // From where it slides in (below its place) to its place, with its glows.
    region += QRect(0, placed.top - bleed, viewport()->width(), placed.height + kEntranceOffsetPx + 2 * bleed);
  }
  return region.intersected(viewport()->rect());
}

// Finds the one distance by which the closed rows in both lists have moved, or 0 if there is none.
// With rows 5, 6, 7 at 0, 20, 40 before and rows 6, 7, 8 at the same tops after, row 6 went from
// 20 to 0 and row 7 from 40 to 20, so the shift is -20. Open rows and rows whose height changed
// are passed over.
int TerminalView::_commonShift(const std::vector<Placed>& before, const std::vector<Placed>& after) const {
  std::optional<int> shift;
  auto was = before.begin();
  for (const Placed& now : after) {
    if (now.open) continue;
    // Both lists run in row order, so the search for the next row goes on from the last match.
    while (was != before.end() && was->id < now.id) ++was;
    if (was == before.end()) break;
    if (was->id != now.id || was->open || was->height != now.height) continue;
    const int distance = now.top - was->top;
    if (shift && *shift != distance) return 0;  // rows moved apart: painted anew
    shift = distance;
  }
  // A shift of a whole viewport height or more leaves no pixels on screen to reuse.
  if (!shift || std::abs(*shift) >= viewport()->height()) return 0;
  return *shift;
}

// Both updates are needed: the viewport draws the rows, while the view itself draws the rounded
// box in event().
void TerminalView::_followTheme() {
  _setupFonts();
  viewport()->update();
  update();
}

void TerminalView::_setupFonts() {
  _painter.setup(_fontSize > 0 ? _fontSize : 13, ThemeFade::shared().theme());
  // The cached layouts and heights were measured with the old font.
  _placedValid = false;
}

// How many characters of content fit on a line, after the columns taken before the content. With
// 100 columns in the grid and content from column 14, 86 remain; with 15 in the grid just 1 would,
// and kMinColumns raises it to 8.
int TerminalView::_columns() const {
  const int width = viewport()->width() - 2 * kPadXPx;
  const int grid = int(std::floor(width / _painter.charWidth()));
  return std::max(kMinColumns, grid - RowLayout::contentColumn(_showTimestamps));
}

// The height of a row in whole pixels, gap included. _placed() works it out in the same way from
// the built layout, and the two must agree: this one decides which row is on top, the other where
// rows are drawn. Three lines of 17.4 px make 52.2, rounded up to 53, plus the gap.
int TerminalView::_rowHeight(int index) const {
  const TerminalRow& row = _rowAt(index);
  const int lines = RowLayout::lineCount(row, _columns());
  return int(std::ceil(lines * _painter.lineHeight())) + (row.asProtocol() ? kFrameGapPx : kRowGapPx);
}

// The top row when the view is at its end, and how many pixels of that row are hidden above. With
// 100 px available and rows of 30, the fourth row from the end brings the sum to 120, so it is the
// top row with 20 px hidden. The walk stops there, so its cost depends on the view's height and
// not on the buffer's size. Rows that do not fill the view give {0, 0}, which leaves nothing to
// scroll.
std::pair<int, int> TerminalView::_bottomTop() const {
  const int available = viewport()->height() - 2 * kPadYPx;
  int sum = 0;
  for (int i = _rowCount - 1; i >= 0; --i) {
    sum += _rowHeight(i);
    if (sum >= available) return {i, sum - available};
  }
  return {0, 0};
}

// Recounts the rows, finds the end position anew and then chooses where the view stands: at the
// end when there are no rows or the window follows, otherwise at the window's anchor. The counts
// have to be set before _bottomTop(), which reads them through _rowHeight() and _rowAt().
void TerminalView::_relayout(bool) {
  const OutputWindow::Rows rows = _shownRows();
  const bool reset = _window.update(rows);
  _rowCount = int(rows.count());
  _hasOpenRow = rows.open;
  _lastClosedId = rows.lastId;
  _placedValid = false;
  const auto [maxTop, bottomHidden] = _bottomTop();
  _maxTop = maxTop;
  _bottomHiddenPx = bottomHidden;
  if (_rowCount == 0 || _window.following()) {
    _setPosition(maxTop, bottomHidden);
    return;
  }
  const int index = int(_window.anchorIndex());
  if (reset || index >= maxTop) {
    // After a reset a held view starts from the newest rows; rows held that now reach the end
    // (the view grew, rows got shorter) are at the end, which follows with autoscroll on.
    _window.reachedEnd(std::size_t(maxTop), bottomHidden);
    _setPosition(maxTop, bottomHidden);
    return;
  }
  // Still above the end: the anchor row goes to the top with the same part of it hidden, although
  // its index may have changed.
  _setPosition(index, _window.anchorOffset());
}

// The range of rows on view: the buffer's own, or while paused no further than the last row the
// pause shows. If the pause ended at row 50 and the buffer now starts at 80, lastId becomes 79,
// just before the first row, so the range is empty rather than reversed.
OutputWindow::Rows TerminalView::_shownRows() const {
  OutputWindow::Rows rows = OutputWindow::Rows::of(_session->buffer());
  if (_paused && _pause) {
    rows.lastId = std::max(std::min(rows.lastId, _pause->lastShownId()), rows.firstId - 1);
    rows.open = _pause->openRow().has_value();
  }
  return rows;
}

// While paused, the last row on view may be the open row held by the pause, which the buffer no
// longer has to have at that index.
const TerminalRow& TerminalView::_rowAt(int index) const {
  if (_paused && _pause && _pause->openRow() && _hasOpenRow && index == _rowCount - 1) return *_pause->openRow();
  return _session->buffer().rowAt(std::size_t(index));
}

void TerminalView::_setPosition(int top, int hiddenPx) {
  QScrollBar* bar = verticalScrollBar();
  // setRange() and setValue() can emit valueChanged, which leads to _onScrolled(). The flag keeps
  // these moves from being taken for the user's, here and in scrollContentsBy().
  _settingScroll = true;
  // The range comes before the value, because setValue() clamps to the range in force.
  bar->setRange(0, _maxTop);
  bar->setPageStep(std::max(1, int(viewport()->height() / std::max<qreal>(1, _painter.lineHeight()))));
  bar->setValue(top);
  _settingScroll = false;
  _top = top;
  _atBottom = top >= _maxTop;
  // At the end the hidden part always comes from _bottomTop(), whatever the caller passed, so
  // callers may pass 0.
  _hiddenPx = _atBottom ? _bottomHiddenPx : hiddenPx;
  _placedValid = false;
  _pill->setShown(!_atBottom && _rowCount > 0);
  _pill->setWaiting(_window.waiting());
}

// Handles scrolling that _setPosition() did not cause: the user's, a key's or a step of the jump
// animation. The sync can change _maxTop, so the value is clamped after it. Above the end a row is
// shown from its first pixel, hence the 0.
void TerminalView::_onScrolled(int value) {
  if (_settingScroll || !_session) return;
  _syncRows();
  const int top = std::min(value, _maxTop);
  const bool atEnd = top >= _maxTop;
  _window.scrolled(std::size_t(top), atEnd ? _bottomHiddenPx : 0, atEnd);
  _setPosition(top, 0);
  viewport()->update();
  TerminalViewAccessible::rowsChanged(this);
}

// Positions the view sets itself (rows arriving, trimmed) repaint only what moved on screen.
void TerminalView::scrollContentsBy(int, int) {
  if (!_settingScroll) viewport()->update();
}

std::int64_t TerminalView::_idAt(int index) const {
  if (_hasOpenRow && index == _rowCount - 1) return _lastClosedId + 1;  // the id it will get
  return _session->buffer().idAt(std::size_t(index));
}

// The present index of a row id. An id past the last closed row gives the last row, which is how a
// mark on an open row finds it: with 40 closed last, the open row goes by 41. Nothing is returned
// for a row that has been trimmed.
std::optional<int> TerminalView::_indexOf(std::int64_t id) const {
  if (const auto index = _window.rows().indexOf(id)) return int(*index);
  if (id > _lastClosedId && _rowCount > 0) return _rowCount - 1;
  return std::nullopt;
}

// ---- placing and painting ----

const std::vector<TerminalView::Placed>& TerminalView::_placed() {
  // The sync goes first, since it may invalidate the cached placement tested next.
  _syncRows();
  if (_placedValid) return _placedRows;
  _placedRows.clear();
  _placedValid = true;
  if (!_session || _rowCount == 0) return _placedRows;
  const int columns = _columns();
  const int height = viewport()->height();
  auto place = [&](int index) {
    const TerminalRow& row = _rowAt(index);
    RowLayout layout = RowLayout::build(row, _showTimestamps, columns);
    const int rowHeight = int(std::ceil(layout.lines() * _painter.lineHeight())) +
                          (row.asProtocol() ? kFrameGapPx : kRowGapPx);
    const bool open = _hasOpenRow && index == _rowCount - 1;
    return Placed{index, _idAt(index), open, 0, rowHeight, std::move(layout)};
  };
  // At the end, rows are stacked upwards from the bottom padding, so the newest row is whole and a
  // few rows rest at the bottom of the view. They are gathered newest first and then reversed,
  // because _commonShift() and _markAt() count on row order.
  if (_atBottom) {
    int y = height - kPadYPx;
    for (int i = _rowCount - 1; i >= 0 && y > 0; --i) {
      Placed placed = place(i);
      y -= placed.height;
      placed.top = y;
      _placedRows.push_back(std::move(placed));
    }
    std::reverse(_placedRows.begin(), _placedRows.end());
  } else {
    // A negative start pushes the hidden part of the top row above the edge.
    int y = kPadYPx - _hiddenPx;
    for (int i = _top; i < _rowCount && y < height; ++i) {
      Placed placed = place(i);
      placed.top = y;
      y += placed.height;
      _placedRows.push_back(std::move(placed));
    }
  }
  return _placedRows;
}

bool TerminalView::event(QEvent* event) {
  if (event->type() == QEvent::Paint) {
    // The rounded box around the rows and the scroll bar.
    const AppTheme& theme = ThemeFade::shared().theme();
    // paintEvent() receives the viewport's paints, so the box around the viewport has to be drawn
    // from the view's own paint event.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.scheme().outlineVariant, 1));
    painter.setBrush(theme.palette().background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerPx, kCornerPx);
    return true;
  }
  return QAbstractScrollArea::event(event);
}

void TerminalView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRegion& exposed = event->region();
  for (const QRect& part : exposed) painter.fillRect(part, ThemeFade::shared().theme().palette().background);
  if (!_session) return;
  // _placed() and _selectedRange() sync, and may find new rows in the middle of this paint. The
  // flag makes _syncRows() leave the pixels alone and queue a full update for later.
  _painting = true;
  const auto& rows = _placed();
  const auto selected = _selectedRange();
  _painting = false;
  std::vector<RowPainter::Highlight> highlights;
  const bool entering = _entrance.state() == QAbstractAnimation::Running;
  const qreal progress = entering ? _entrance.currentValue().toDouble() : 1;
  // Only rows in the exposed parts (a scroll exposes a band at each end), and those whose glows
  // reach into them, are drawn, clipped to them.
  const int bleed = _painter.bleedPx();
  for (const Placed& placed : rows) {
    if (!exposed.intersects(QRect(0, placed.top - bleed, viewport()->width(), placed.height + 2 * bleed))) continue;
    int from = 0;
    int to = 0;
    if (selected && placed.index >= selected->fromRow && placed.index <= selected->toRow) {
      // The first selected row counts from its mark, the last one up to its mark, and rows between
      // are selected whole. From row 3, character 5 to row 5, character 2, row 4 is covered
      // entirely.
      from = placed.index == selected->fromRow ? selected->fromChar : 0;
      to = placed.index == selected->toRow ? selected->toChar : int(placed.layout.selectableText().size());
    }
    qreal offset = 0;
    painter.setOpacity(1);
    // The open row does not enter. At progress 0.25 an entering row is a quarter opaque and still
    // three quarters of kEntranceOffsetPx below its place.
    if (entering && placed.index < _rowCount - (_hasOpenRow ? 1 : 0) && _idAt(placed.index) > _enteringAfterId) {
      painter.setOpacity(progress);
      offset = kEntranceOffsetPx * (1 - progress);
    }
    highlights.clear();
    if (_search && !(placed.open && _paused)) {
      for (const OutputSearch::Hit& hit : _search->hits(std::size_t(placed.index)))
        for (const auto& [first, last] : placed.layout.matchRanges(hit))
          highlights.push_back({first, last, hit.current});
    }
    // The height left over by the text lines is split evenly above and below them. hitTest(),
    // cellRect() and _markAt() repeat this sum, and must, to match points with the text drawn
    // here.
    const qreal gap = (placed.height - placed.layout.lines() * _painter.lineHeight()) / 2;
    _painter.paint(painter, placed.layout, QPointF(kPadXPx, placed.top + gap + offset), from, to, highlights);
  }
}

void TerminalView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width changes the columns, and with them the line counts and heights of rows, so the end
  // position has to be found again.
  if (_session) _relayout(false);
  _placeOverlays();
  if (_empty) _empty->setGeometry(viewport()->rect());
}

void TerminalView::_placeOverlays() {
  // The strip lies 1 px above the lower edge, clear of the border, and between the rounded
  // corners. _repaintChanged() reads this geometry to keep the strip out of scrolling.
  _strip->setGeometry(kCornerPx, height() - 1 - ActivityStrip::kHeightPx, width() - 2 * kCornerPx,
                      ActivityStrip::kHeightPx);
  _strip->raise();
  _pill->place(viewport()->geometry());
  _pill->raise();
}

// Creates the empty state when there are no rows and deletes it when the first one comes. _empty
// is null in between, which resizeEvent() relies on.
void TerminalView::_updateEmptyState() {
  const bool empty = _rowCount == 0;
  if (empty && !_empty) {
    _empty = new OutputEmptyState(viewport());
    _empty->setGeometry(viewport()->rect());
    _empty->show();
  } else if (!empty && _empty) {
    delete _empty;
    _empty = nullptr;
  }
  if (!_empty) return;
  if (const auto* recording = qobject_cast<const RecordingSession*>(_session.data())) {
    _empty->setRecording(recording->loading());
  } else {
    const LinkState state = _session->linkStatus().state;
    _empty->setLive(state == LinkState::connected || state == LinkState::listening,
                    fromUtf8(_session->connection().summary()));
  }
}

// ---- where rows are ----

TerminalView::Hit TerminalView::hitTest(QPoint point) {
  // A point in the gap above the first line gives line -1, which is raised to 0. The column is
  // rounded down to the cell under the pointer, unlike in _markAt(). A point on no row gives a
  // default Hit.
  const auto& rows = _placed();
  for (const Placed& placed : rows) {
    if (point.y() < placed.top || point.y() >= placed.top + placed.height) continue;
    const qreal gap = (placed.height - placed.layout.lines() * _painter.lineHeight()) / 2;
    const int line = int(std::floor((point.y() - placed.top - gap) / _painter.lineHeight()));
    const int column = int(std::floor((point.x() - kPadXPx) / _painter.charWidth()));
    return {placed.index, placed.layout.characterAt(std::max(0, line), column)};
  }
  return {};
}

// Empty for a row that is not on screen, since just the placed rows are searched.
QRect TerminalView::rowRect(int index) {
  for (const Placed& placed : _placed()) {
    if (placed.index == index) return {0, placed.top, viewport()->width(), placed.height};
  }
  return {};
}

QRectF TerminalView::cellRect(int index, int line, int column) {
  for (const Placed& placed : _placed()) {
    if (placed.index != index) continue;
    const qreal gap = (placed.height - placed.layout.lines() * _painter.lineHeight()) / 2;
    return {kPadXPx + column * _painter.charWidth(), placed.top + gap + line * _painter.lineHeight(),
            _painter.charWidth(), _painter.lineHeight()};
  }
  return {};
}

// ---- find ----

void TerminalView::setSearch(const OutputSearch* search) {
  _search = search;
  // revealRow() pins the view for a search, so the end of the search releases it. A view standing
  // at the end reports that to the window as if it had been scrolled there.
  if (!search && _window.pinned()) {
    _window.unpin();
    if (_atBottom) _window.scrolled(std::size_t(_top), _hiddenPx, true);
  }
  viewport()->update();
}

// Brings a row on screen and pins the view there. An index outside the rows on view is ignored,
// and a row already wholly visible stays where it is.
void TerminalView::revealRow(int index) {
  _syncRows();
  if (!_session || index < 0 || index >= _rowCount) return;
  // A jump still running would go on moving the scroll bar away from the row.
  _jump.stop();
  const int height = viewport()->height();
  for (const Placed& placed : _placed()) {
    if (placed.index == index && placed.top >= 0 && placed.top + placed.height <= height) {
      _window.pin(std::size_t(_top), _hiddenPx);
      viewport()->update();
      return;  // wholly on screen already
    }
  }
  // The row a third of the way down, or as close to it as the rows allow.
  int top = index;
  // Rows above are added while they fit in a third of the usable height. With 300 px and rows of
  // 30, three of them (90) fit and a fourth (120) does not, so the top is three rows before the
  // one asked for.
  int above = 0;
  while (top > 0 && above + _rowHeight(top - 1) <= (height - 2 * kPadYPx) / 3) above += _rowHeight(--top);
  top = std::min(top, _maxTop);
  _window.pin(std::size_t(top), top >= _maxTop ? _bottomHiddenPx : 0);
  _setPosition(top, 0);
  viewport()->update();
}

// ---- selection ----

std::optional<TerminalView::Mark> TerminalView::_markAt(QPoint point) {
  // Turns a point into a place in the text, also outside the rows: above them it is the start of
  // the first row, below them the end of the last. A drag that leaves the rows therefore still
  // selects up to them.
  const auto& rows = _placed();
  if (rows.empty()) return std::nullopt;
  const Placed* target = &rows.front();
  int character = 0;
  if (point.y() >= rows.back().top + rows.back().height) {
    target = &rows.back();
    character = int(target->layout.selectableText().size());
  } else if (point.y() >= rows.front().top) {
    for (const Placed& placed : rows) {
      if (point.y() < placed.top + placed.height) {
        target = &placed;
        break;
      }
    }
    const qreal gap = (target->height - target->layout.lines() * _painter.lineHeight()) / 2;
    const int line = int(std::floor((point.y() - target->top - gap) / _painter.lineHeight()));
    // A drag ends between characters: at the nearer edge of the character under the pointer.
    const int column = int(std::lround((point.x() - kPadXPx) / _painter.charWidth()));
    character = target->layout.characterAt(std::max(0, line), column);
  }
  // The mark keeps the row's id, because its index changes when older rows are trimmed.
  return Mark{_idAt(target->index), character};
}

std::optional<TerminalView::Range> TerminalView::_selectedRange() {
  _syncRows();
  if (!_session || !_selectAnchor || !_selectCursor || _rowCount == 0) return std::nullopt;
  auto resolve = [&](const Mark& mark) -> std::pair<int, int> {
    if (const auto index = _indexOf(mark.id)) return {*index, mark.character};
    return {0, 0};  // trimmed: from the oldest row left
  };
  auto a = resolve(*_selectAnchor);
  auto b = resolve(*_selectCursor);
  // Pairs compare by row and then by character, so an upward drag from row 5, character 2 to row
  // 3, character 7 becomes 3, 7 to 5, 2.
  if (b < a) std::swap(a, b);
  // Two marks at the same place, as after a plain click, select nothing.
  if (a == b) return std::nullopt;
  return Range{a.first, a.second, b.first, b.second};
}

// Joins the selected parts of the rows and adds nothing between them; selectionForCopy() works out
// the line breaks afterwards.
QString TerminalView::selectedText() {
  const auto range = _selectedRange();
  if (!range) return {};
  const DisplaySettings& display = _session->display();
  QString text;
  for (int i = range->fromRow; i <= range->toRow; ++i) {
    const QString row = rowSelectableText(_rowAt(i), display);
    // The marks keep the character numbers they were set with, and the row's text may be shorter
    // by now: a mark at 15 in a row of 10 characters counts as 10.
    const int from = i == range->fromRow ? std::min<int>(range->fromChar, int(row.size())) : 0;
    const int to = i == range->toRow ? std::min<int>(range->toChar, int(row.size())) : int(row.size());
    if (to > from) text += row.mid(from, to - from);
  }
  return text;
}

// Sets the selection by row index. Rows are clamped to those on view; characters are stored as
// given and limited when the text is read.
void TerminalView::select(int fromRow, int fromChar, int toRow, int toChar) {
  _syncRows();
  if (!_session || _rowCount == 0) return;
  fromRow = std::clamp(fromRow, 0, _rowCount - 1);
  toRow = std::clamp(toRow, 0, _rowCount - 1);
  _selectAnchor = Mark{_idAt(fromRow), fromChar};
  _selectCursor = Mark{_idAt(toRow), toChar};
  viewport()->update();
}

void TerminalView::selectAll() {
  _syncRows();
  if (!_session || _rowCount == 0) return;
  const QString last = rowSelectableText(_rowAt(_rowCount - 1), _session->display());
  select(0, 0, _rowCount - 1, int(last.size()));
  // select() by itself does not touch the clipboard, so the primary selection is offered here, as
  // at the end of a drag.
  _offerSelection();
}

std::optional<std::pair<int, int>> TerminalView::selectedRows() {
  const auto range = _selectedRange();
  if (!range) return std::nullopt;
  return std::pair{range->fromRow, range->toRow};
}

void TerminalView::clearSelection() {
  _selectAnchor.reset();
  _selectCursor.reset();
  viewport()->update();
}

void TerminalView::copySelection() {
  const QString text = selectionForCopy();
  // With nothing selected, the clipboard keeps what it has.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QString TerminalView::selectionForCopy() {
  const QString selection = selectedText();
  // Text that is not empty comes from a selection that exists, so the range read next holds a
  // value.
  if (selection.isEmpty()) return QString();
  const auto range = _selectedRange();
  // The texts of every row, the open row last, from which the selection's line breaks come back.
  std::vector<std::string> texts;
  texts.reserve(std::size_t(range->toRow - range->fromRow + 1));
  for (int i = range->fromRow; i <= range->toRow; ++i)
    texts.push_back(rowSelectableText(_rowAt(i), _session->display()).toStdString());
  return fromUtf8(TerminalBuffer::reflowSelection(selection.toStdString(), texts));
}

void TerminalView::_offerSelection() {
  // X11's primary selection: what was selected is pasted with the middle button elsewhere.
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Platforms without a primary selection, such as Windows, stop here.
  if (!clipboard->supportsSelection()) return;
  const QString text = selectionForCopy();
  if (!text.isEmpty()) clipboard->setText(text, QClipboard::Selection);
}

void TerminalView::copyAll() {
  if (!_session) return;
  // This is the session's own export, which does not depend on the selection made in the view.
  const std::string text = _session->exportText();
  if (!text.empty()) QGuiApplication::clipboard()->setText(fromUtf8(text));
}

// ---- position ----

void TerminalView::jumpToBottom() {
  _syncRows();
  _window.unpin();
  // A hidden view has no use for the animation, so it follows and goes to the end at once.
  if (!isVisible()) {
    _window.follow();
    verticalScrollBar()->setValue(_maxTop);
    _relayout(false);
    viewport()->update();
    return;
  }
  _jump.stop();
  // Starting from the present value lets a second request during a jump go on from where the first
  // one got to. The steps move the scroll bar, so they pass through _onScrolled(), which tells the
  // window when the end is reached.
  _jump.setStartValue(double(verticalScrollBar()->value()));
  _jump.setEndValue(double(_maxTop));
  _jump.start();
}

void TerminalView::setAutoscroll(bool on) {
  if (!_session) return;
  // The session's display settings hold the choice, and _syncRows() picks it up from there.
  _session->setDisplay(_session->display().copyWith({.autoscroll = on}));
  if (on) jumpToBottom();
}

// ---- input ----

QMenu* TerminalView::openMenu(QPoint point) {
  if (!_session) return nullptr;
  QMenu* menu = _menu.open(this, QStringLiteral("outputMenu"));
  const bool autoscroll = _session->display().autoscroll;
  // popup() returns at once and the actions run later, so they check that the view still exists.
  QPointer<TerminalView> self(this);
  QAction* copy = menu->addAction(QStringLiteral("Копировать выделенное"), this, [self] {
    if (self) self->copySelection();
  });
  // A selection of nothing but white space leaves the copy action disabled.
  copy->setEnabled(!selectedText().trimmed().isEmpty());
  menu->addAction(QStringLiteral("Копировать всё"), this, [self] {
    if (self) self->copyAll();
  });
  menu->addAction(QStringLiteral("Выбрать все"), this, [self] {
    if (self) self->selectAll();
  });
  menu->addSeparator();
  // The label and the action use the value read when the menu opened, so the action does what its
  // label says even if the setting changes meanwhile.
  menu->addAction(autoscroll ? QStringLiteral("Не прокручивать") : QStringLiteral("Прокручивать за данными"), this,
                  [self, autoscroll] {
                    if (self) self->setAutoscroll(!autoscroll);
                  });
  menu->addAction(QStringLiteral("Очистить"), this, [self] {
    if (self && self->_session) self->_session->clearOutput();
  });
  menu->popup(viewport()->mapToGlobal(point));
  return menu;
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
  // An empty view opens no menu, but the click is still accepted and goes no further.
  if (event->button() == Qt::RightButton) {
    if (_rowCount > 0) openMenu(event->position().toPoint());
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  _selectAnchor = _markAt(event->position().toPoint());
  // Both marks at one place make an empty range, so a plain click drops the old selection.
  _selectCursor = _selectAnchor;
  _selecting = _selectAnchor.has_value();
  viewport()->update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (!_selecting) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  // Dragging past an edge scrolls a row at a time.
  if (point.y() < 0) verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
  if (point.y() >= viewport()->height()) verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
  if (auto mark = _markAt(point)) _selectCursor = mark;
  viewport()->update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && _selecting) {
    _selecting = false;
    _offerSelection();
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
  // Home and End are taken alone, with Ctrl or from the keypad; with Shift or Alt they go to the
  // base class.
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->key() == Qt::Key_Home && !(event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier))) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);  // the oldest rows
  } else if (event->key() == Qt::Key_End && !(event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier))) {
    jumpToBottom();  // the newest rows
  } else if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    // Opened by key, the menu gets its first enabled action highlighted, so that Enter works
    // without an arrow key first. Separators and disabled actions are skipped.
    if (QMenu* menu = openMenu(QPoint(8, 8))) {
      for (QAction* action : menu->actions()) {
        if (!action->isEnabled() || action->isSeparator()) continue;
        menu->setActiveAction(action);
        break;
      }
    }
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

}  // namespace quorl
