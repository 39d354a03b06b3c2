#pragma once
// Find in the output: a bar above the output view with the search field, the match count
// ("3 из 17", "Нет совпадений"), a case switch, previous and next buttons and a close button.
// Ctrl+F anywhere in the widget that holds the bar (the output column) opens it; Enter goes to
// the next match, Shift+Enter to the previous, Escape closes it and gives the focus back to the
// view.
//
// The count runs in slices of `OutputSearch::kSliceRows` rows, one slice per event-loop turn,
// so typing into 20,000 rows never holds the window; each keystroke starts it again. While the
// bar is open it follows the session: rows arriving extend the count, rows trimmed from the
// front reduce it, and the view holds the current match still.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

#include "session/output_search.h"

class QLabel;
class QShortcut;

namespace quorl {

class GlowIconButton;
class SendInput;
class SessionController;
class TerminalView;

class FindBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeightPx = 48;

  explicit FindBar(TerminalView* view, QWidget* parent = nullptr);
  ~FindBar() override;

  // Shows the bar with the field focused and its text selected, and searches for that text.
  void open();
  // Hides the bar, drops the highlights and gives the focus back to the view.
  void close();
  bool isOpen() const { return _open; }

  void findNext();
  void findPrevious();
  void setCaseSensitive(bool on);

  SendInput* field() const { return _field; }
  QLabel* countLabel() const { return _count; }
  GlowIconButton* caseButton() const { return _case; }
  GlowIconButton* previousButton() const { return _previous; }
  GlowIconButton* nextButton() const { return _next; }
  GlowIconButton* closeButton() const { return _close; }
  const OutputSearch* search() const { return _search.get(); }
  // Whether a count is still running.
  bool isCounting() const { return _slice.isActive(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void _bindShortcut();
  void _restart();
  void _continue();
  void _step(int direction);
  void _reveal();
  void _showCount();

  QPointer<TerminalView> _view;
  QPointer<SessionController> _session;
  std::unique_ptr<OutputSearch> _search;
  QTimer _slice;  // the next slice of the count, on the next event-loop turn
  int _pendingStep = 0;  // +1 next, −1 previous, asked for while the count was running
  std::optional<OutputSearch::Position> _revealed;
  bool _open = false;
  QPointer<QShortcut> _shortcut;

  SendInput* _field = nullptr;
  QLabel* _count = nullptr;
  GlowIconButton* _case = nullptr;
  GlowIconButton* _previous = nullptr;
  GlowIconButton* _next = nullptr;
  GlowIconButton* _close = nullptr;
};

}  // namespace quorl
