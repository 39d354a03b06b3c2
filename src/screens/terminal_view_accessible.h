#pragma once
// What a screen reader gets of the output view: a terminal whose text is the rows on screen, one
// line per line of a row as it is drawn (time, direction mark, content; for a DAV frame its
// summary with the check or warning mark, its bytes and its detail), without wrapping or cut
// summaries. The text is built only when a reader asks for it and kept until the rows on screen
// change. While a reader listens, changed rows are announced as one text change, at most every
// kNoticeMs, never per received chunk. The view's selection is given whole rows at a time, as
// far as they are on screen; the caret stands at its end, or without one at the start of the
// newest line on screen. A reader's selection selects the rows it touches.
#include <QAccessibleWidget>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorl {

class TerminalView;

class TerminalViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  static constexpr int kNoticeMs = 250;  // between two announcements of changed rows

  explicit TerminalViewAccessible(TerminalView* view);

  // Makes the output views speak through this interface (once per process; before the first
  // view is asked for its interface).
  static void install();
  // The rows on screen may have changed: announces it to a listening reader, coalesced.
  static void rowsChanged(TerminalView* view);

  // The text of the rows on screen, as a reader gets it.
  QString visibleText() const;

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::Role role() const override;

  // QAccessibleTextInterface: read-only text; the selection is the view's.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  using QAccessibleWidget::text;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

 private:
  struct Key {
    std::uint64_t revision = ~std::uint64_t(0);
    std::uint64_t resets = ~std::uint64_t(0);
    int top = -1;
    int height = -1;
    bool timestamps = false;
    double fontSize = 0;
    bool operator==(const Key&) const = default;
  };

  // Where each row on screen lies in the text: [start, end) offsets.
  struct Span {
    int row = 0;
    int start = 0;
    int end = 0;
  };
  // The part of the text the view's selection covers; none when it covers nothing on screen.
  std::optional<std::pair<int, int>> _selected() const;
  TerminalView* _view() const;
  Key _key() const;
  void _scheduleNotice();
  void _notice();

  mutable Key _cachedKey;
  mutable QString _cached;
  mutable std::vector<Span> _spans;
  QString _announced;  // the text readers were last told about
  QTimer _noticeTimer;
};

}  // namespace quorl
