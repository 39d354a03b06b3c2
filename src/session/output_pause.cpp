/*
 * Marks a point in a session's output and works out how many rows have come in behind it. The
 * pause object is a child of the session and listens to its change signal. When a pause starts, or
 * the buffer's reset count has moved during one, the last closed id, the open row and the reset
 * count are taken together, before listeners are told.
 */
#include "session/output_pause.h"

#include <algorithm>

#include "session/session_controller.h"

namespace quorl {

namespace {
const char* const kObjectName = "outputPause";
}  // namespace

OutputPause& OutputPause::of(SessionController& session) {
  if (auto* pause = session.findChild<OutputPause*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly))
    return *pause;
  return *new OutputPause(session);
}

OutputPause::OutputPause(SessionController& session) : QObject(&session), _session(session) {
  setObjectName(QLatin1String(kObjectName));
  connect(&session, &SessionController::changed, this, &OutputPause::sync);
}

void OutputPause::setPaused(bool on) {
  if (on == _paused) return;
  _paused = on;
  if (on) {
    _freeze();
  } else {
    _openRow.reset();
  }
  Q_EMIT changed();
}

void OutputPause::_freeze() {
  const TerminalBuffer& buffer = _session.buffer();
  _lastShownId = buffer.nextId() - 1;
  _openRow = buffer.pendingRow();
  _resets = buffer.resetCount();
}

void OutputPause::sync() {
  if (!_paused || _session.buffer().resetCount() == _resets) return;
  _freeze();
  Q_EMIT changed();
}

std::size_t OutputPause::waiting() const {
  if (!_paused) return 0;
  const TerminalBuffer& buffer = _session.buffer();
  const std::size_t closed = buffer.closedRowCount();
  const std::int64_t firstId = closed > 0 ? buffer.rowAt(0).id : buffer.nextId();
  // Rows trimmed since the pause are not held any more, so counting starts no earlier than the
  // first row kept.
  const std::int64_t since = std::max(_lastShownId, firstId - 1);
  // With nextId 10 and an open row at the pause, the last id shown is 9. At nextId 13 with another
  // row open, 3 closed and 1 open make 4, less the one shown already: 3.
  std::int64_t rows = buffer.nextId() - 1 - since;
  // The row open now will show as a row of its own; the one open at the pause shows already.
  if (buffer.rowCount() > closed) ++rows;
  if (_openRow) --rows;
  return std::size_t(std::max<std::int64_t>(0, rows));
}

QString OutputPause::waitingText(std::size_t rows) {
  const std::size_t tens = rows % 100;
  const std::size_t ones = rows % 10;
  QString form = QStringLiteral("строк ждут");
  // 11 to 14 keep the default form whatever their last digit: 21 takes "строка", 11 and 112 take
  // "строк".
  if (tens < 11 || tens > 14) {
    if (ones == 1) form = QStringLiteral("строка ждёт");
    else if (ones >= 2 && ones <= 4) form = QStringLiteral("строки ждут");
  }
  return QStringLiteral("Вывод на паузе: %1 %2").arg(rows).arg(form);
}

}  // namespace quorl
