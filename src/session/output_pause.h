#pragma once
// A pause of a session's output display: while it is on, the output stops moving — it shows the
// rows as they were when the pause began — while the session keeps receiving, counting and
// recording everything, and the buffer keeps the rows within its usual limits. Turning it off
// shows everything that came meanwhile.
//
// A state of the window, not of the workspace: it is never stored. It belongs to the session (a
// child object found by `of`), so that the output view, the display bar and the status bar that
// are rebuilt on a tab switch all see the same pause.
//
// A reset of the rows while paused (cleared, rebuilt for other display settings) pauses afresh at
// the rows as they are then.
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "session/terminal_buffer.h"

namespace quorl {

class SessionController;

class OutputPause : public QObject {
  Q_OBJECT

 public:
  // The session's pause, made on first use.
  static OutputPause& of(SessionController& session);

  bool paused() const { return _paused; }
  void setPaused(bool on);
  void toggle() { setPaused(!_paused); }
  // Pauses afresh when the rows were reset since; runs on every notification of the session, and
  // a reader that may come first calls it before reading.
  void sync();

  // What a paused view shows: the closed rows up to `lastShownId`, then `openRow` when a row was
  // open at the pause (as it was then). Meaningless while not paused.
  std::int64_t lastShownId() const { return _lastShownId; }
  const std::optional<TerminalRow>& openRow() const { return _openRow; }
  // The buffer's reset count the paused rows belong to.
  std::uint64_t resets() const { return _resets; }

  // Rows the buffer holds that the paused view does not show yet; 0 while not paused.
  std::size_t waiting() const;
  // "Вывод на паузе: 1 строка ждёт", "… 3 строки ждут", "… 25 строк ждут".
  static QString waitingText(std::size_t rows);

 Q_SIGNALS:
  void changed();

 private:
  explicit OutputPause(SessionController& session);
  void _freeze();

  SessionController& _session;
  bool _paused = false;
  std::int64_t _lastShownId = -1;
  std::optional<TerminalRow> _openRow;
  std::uint64_t _resets = 0;
};

}  // namespace quorl
