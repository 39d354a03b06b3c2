/*
 * Turns the rows on screen into one plain string for assistive tools and maps selections between
 * offsets in that string and rows of the view. visibleText() is the centre: it rebuilds the string
 * and _spans together when the key differs from the cached one, so methods that walk _spans call
 * it first. Row changes enter through rowsChanged(), wait on a single-shot timer and leave
 * _notice() as one update event. A reader's selection goes the other way, from offsets through
 * _spans to TerminalView::select().
 */
#include "screens/terminal_view_accessible.h"

#include <algorithm>

#include "models/view_settings.h"
#include "screens/row_layout.h"
#include "screens/terminal_view.h"
#include "session/session_controller.h"

namespace quorl {

namespace {

// Wide enough that no row wraps and no summary is cut: a reader gets each part whole.
constexpr int kUnwrappedColumns = 1 << 16;

// Returning nullptr for other objects lets Qt go on to its other factories and built-in
// interfaces.
QAccessibleInterface* terminalViewFactory(const QString&, QObject* object) {
  if (auto* view = qobject_cast<TerminalView*>(object)) return new TerminalViewAccessible(view);
  return nullptr;
}

// The lines of one row as drawn: each run at its grid column, blanks between, no trailing ones.
void appendRow(const TerminalRow& row, bool timestamps, QString& out) {
  const RowLayout layout = RowLayout::build(row, timestamps, kUnwrappedColumns);
  std::vector<const RowLayout::Run*> runs;
  runs.reserve(layout.runs().size());
  for (const RowLayout::Run& run : layout.runs()) runs.push_back(&run);
  // The loop below only moves forward, so runs must come by line, then column. The stable sort
  // keeps the layout's order for runs that share a cell.
  std::stable_sort(runs.begin(), runs.end(), [](const RowLayout::Run* a, const RowLayout::Run* b) {
    return a->line != b->line ? a->line < b->line : a->column < b->column;
  });
  int line = 0;
  QString text;
  auto flush = [&] {
    while (!text.isEmpty() && text.back() == QLatin1Char(' ')) text.chop(1);
    // The break goes before a line, and only when out already has text. visibleText() computes a
    // row's start offset from the same condition, so the two must change together.
    if (!out.isEmpty()) out += QLatin1Char('\n');
    out += text;
    text.clear();
  };
  for (const RowLayout::Run* run : runs) {
    if (run->line != line) {
      flush();
      line = run->line;
    }
    // With 8 characters collected and a run at column 12, 4 blanks are added; a run at column 8 or
    // less is appended directly.
    if (text.size() < run->column) text += QString(run->column - text.size(), QLatin1Char(' '));
    text += run->text;
  }
  flush();
}

}  // namespace

TerminalViewAccessible::TerminalViewAccessible(TerminalView* view) : QAccessibleWidget(view, QAccessible::Terminal) {
  _noticeTimer.setSingleShot(true);
  _noticeTimer.setInterval(kNoticeMs);
  _noticeTimer.callOnTimeout([this] { _notice(); });
}

void TerminalViewAccessible::install() {
  static const bool installed = [] {
    QAccessible::installFactory(terminalViewFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void TerminalViewAccessible::rowsChanged(TerminalView* view) {
  if (!QAccessible::isActive()) return;  // nobody listens: no work at all
  if (auto* self = dynamic_cast<TerminalViewAccessible*>(QAccessible::queryAccessibleInterface(view)))
    self->_scheduleNotice();
}

TerminalView* TerminalViewAccessible::_view() const { return static_cast<TerminalView*>(widget()); }

// Without a session the key keeps its defaults, which equal those of a fresh _cachedKey, and
// visibleText() returns empty text. Height and font size take part because they decide how many
// rows fit on screen.
TerminalViewAccessible::Key TerminalViewAccessible::_key() const {
  Key key;
  TerminalView* view = _view();
  SessionController* session = view ? view->session() : nullptr;
  if (!session) return key;
  key.revision = session->buffer().revision();
  key.resets = session->buffer().resetCount();
  key.top = view->topRow();
  key.height = view->viewport()->height();
  key.timestamps = session->display().showTimestamps;
  key.fontSize = session->display().fontSize;
  return key;
}

QString TerminalViewAccessible::visibleText() const {
  const Key key = _key();
  if (key == _cachedKey) return _cached;
  _cachedKey = key;
  _cached.clear();
  _spans.clear();
  TerminalView* view = _view();
  SessionController* session = view ? view->session() : nullptr;
  if (!session) return _cached;
  const TerminalBuffer& buffer = session->buffer();
  const int count = int(buffer.rowCount());
  for (int index = std::max(0, view->topRow()); index < count; ++index) {
    if (view->rowRect(index).isEmpty()) break;  // below the bottom edge
    const int start = _cached.isEmpty() ? 0 : int(_cached.size()) + 1;  // after the line break
    appendRow(buffer.rowAt(std::size_t(index)), key.timestamps, _cached);
    _spans.push_back({index, start, int(_cached.size())});
  }
  return _cached;
}

// A running timer is left alone: restarting it on each change would push the notice back for as
// long as rows keep arriving.
void TerminalViewAccessible::_scheduleNotice() {
  if (!_noticeTimer.isActive()) _noticeTimer.start();
}

// One text change from what readers were last told to what is on screen now: the common start
// is kept, the rest is replaced.
void TerminalViewAccessible::_notice() {
  if (!QAccessible::isActive() || !isValid()) return;
  const QString now = visibleText();
  if (now == _announced) return;
  qsizetype same = 0;
  const qsizetype shorter = std::min(now.size(), _announced.size());
  while (same < shorter && now[same] == _announced[same]) ++same;
  // Built before _announced is replaced, as it needs the old tail. Going from abcd to abxyz keeps
  // 2 characters, removes cd and inserts xyz.
  QAccessibleTextUpdateEvent event(_view(), int(same), _announced.mid(same), now.mid(same));
  _announced = now;
  QAccessible::updateAccessibility(&event);
}

void* TerminalViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  // With two base classes, the text interface can sit at another address than the object. Callers
  // cast the void pointer straight back to QAccessibleTextInterface, so exactly that base pointer
  // must be returned.
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role TerminalViewAccessible::role() const { return QAccessible::Terminal; }

std::optional<std::pair<int, int>> TerminalViewAccessible::_selected() const {
  TerminalView* view = _view();
  const auto rows = view ? view->selectedRows() : std::nullopt;
  if (!rows) return std::nullopt;
  // Called to refresh _spans; the returned text is not needed.
  visibleText();
  std::optional<std::pair<int, int>> covered;
  for (const Span& span : _spans) {
    if (span.row < rows->first || span.row > rows->second) continue;
    // With rows 4 to 6 selected and only 5 and 6 on screen, at [0, 10) and [11, 20), the result is
    // 0 to 20, line break included.
    if (!covered) covered = std::pair{span.start, span.end};
    covered->second = span.end;
  }
  return covered;
}

void TerminalViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  const auto covered = selectionIndex == 0 ? _selected() : std::nullopt;
  *startOffset = covered ? covered->first : 0;
  *endOffset = covered ? covered->second : 0;
}

int TerminalViewAccessible::selectionCount() const { return _selected() ? 1 : 0; }

void TerminalViewAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void TerminalViewAccessible::removeSelection(int) {
  if (TerminalView* view = _view()) view->clearSelection();
}

void TerminalViewAccessible::setSelection(int, int startOffset, int endOffset) {
  TerminalView* view = _view();
  SessionController* session = view ? view->session() : nullptr;
  if (!session) return;
  visibleText();
  if (endOffset < startOffset) std::swap(startOffset, endOffset);
  const Span* first = nullptr;
  const Span* last = nullptr;
  for (const Span& span : _spans) {
    // Both ends count as touching: with spans [0, 10) and [11, 20), the range 10 to 11 takes both
    // rows and an empty range at 15 takes the second.
    if (span.end < startOffset || span.start > endOffset) continue;
    if (!first) first = &span;
    last = &span;
  }
  if (!first) return view->clearSelection();
  // select() counts characters in the row's selectable text, not in the accessible string, so the
  // end comes from rowSelectableText().
  const QString lastText = rowSelectableText(session->buffer().rowAt(std::size_t(last->row)), session->display());
  view->select(first->row, 0, last->row, int(lastText.size()));
}

int TerminalViewAccessible::cursorPosition() const {
  if (const auto covered = _selected()) return covered->second;
  visibleText();
  return _spans.empty() ? 0 : _spans.back().start;
}

void TerminalViewAccessible::setCursorPosition(int) {}

QString TerminalViewAccessible::text(int startOffset, int endOffset) const {
  const QString all = visibleText();
  // A negative or too large end means the end of the text. It is settled first because std::clamp
  // needs an upper bound not below 0; a start past the end then gives an empty string.
  if (endOffset < 0 || endOffset > all.size()) endOffset = int(all.size());
  startOffset = std::clamp(startOffset, 0, endOffset);
  return all.mid(startOffset, endOffset - startOffset);
}

int TerminalViewAccessible::characterCount() const { return int(visibleText().size()); }
QRect TerminalViewAccessible::characterRect(int) const { return {}; }
int TerminalViewAccessible::offsetAtPoint(const QPoint&) const { return -1; }
void TerminalViewAccessible::scrollToSubstring(int, int) {}

QString TerminalViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = offset;
  *endOffset = offset;
  return {};
}

}  // namespace quorl
