#pragma once
// The bar at the bottom of the window: the link state's lamp and text, the last status message
// (cut with an ellipsis rather than pushing anything away), the connection summary, the number of
// clients of a TCP server, the serial modem lines when the link reports them, and the receive and
// transmit totals with their activity lamps. It only reads the session, and updates when the
// session notifies (at most once per 33 ms tick while data flow), never per byte.
// Named "status-" + the session's id.
#include <QPointer>
#include <QWidget>
#include <array>

#include "theme/terminal_palette.h"

class QLabel;

namespace quorl {

class BarSeparator;
class ElidedLabel;
class GlowDot;
class OutputPause;
class PulseGlow;
class RecordingIndicator;
class SessionController;
class StatChip;
class TrafficCounter;

class StatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeightPx = 34;
  static constexpr qreal kPulseLow = 0.2;
  static constexpr qreal kPulseHigh = 0.8;

  explicit StatusBar(SessionController* session, QWidget* parent = nullptr);

  // "Отключено", "Подключение…", "Подключено", "Ожидание клиента", "Переподключение…", "Ошибка".
  static QString stateText(LinkState state);

  PulseGlow* pulse() const { return _pulse; }
  GlowDot* lamp() const { return _lamp; }
  QLabel* stateLabel() const { return _state; }
  ElidedLabel* message() const { return _message; }
  QLabel* summary() const { return _summary; }
  // "Вывод на паузе: N строк ждут" while the output is paused, hidden otherwise.
  QLabel* pausedLabel() const { return _paused; }
  StatChip* clientsChip() const { return _clients; }
  // CTS, DSR, DCD, RI.
  const std::array<StatChip*, 4>& modemChips() const { return _modem; }
  TrafficCounter* rxCounter() const { return _rx; }
  TrafficCounter* txCounter() const { return _tx; }
  // The session's recording: its size while it runs, why it stopped when it stopped by itself.
  RecordingIndicator* recording() const { return _recording; }
  // How many times the bar has read the session (a measure of its work under traffic).
  int updates() const { return _updates; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _follow();

  QPointer<SessionController> _session;
  PulseGlow* _pulse = nullptr;
  GlowDot* _lamp = nullptr;
  QLabel* _state = nullptr;
  ElidedLabel* _message = nullptr;
  QLabel* _paused = nullptr;
  QPointer<OutputPause> _pause;
  QLabel* _summary = nullptr;
  StatChip* _clients = nullptr;
  std::array<StatChip*, 4> _modem{};
  BarSeparator* _modemSeparator = nullptr;
  RecordingIndicator* _recording = nullptr;
  BarSeparator* _recordingSeparator = nullptr;
  TrafficCounter* _rx = nullptr;
  TrafficCounter* _tx = nullptr;
  TerminalPalette _palette;
  int _updates = 0;
};

}  // namespace quorl
