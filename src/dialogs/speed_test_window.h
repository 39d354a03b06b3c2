#pragma once
// The speed test window: runs the DAV round-trip test on one session and shows it live — the
// run state, the chart of replies per second, four large figures, four counters, the reply
// time-out, start and stop. Closing it stops a running test and gives the output back to the
// session. Clicking outside does not close it.
#include <QCoroTask>
#include <QPointer>
#include <chrono>
#include <optional>

#include "dialogs/modal_frame.h"
#include "session/speed_test.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorl {

class PulseGlow;
class SessionController;
class SpeedChart;
class SpeedTest;

class SpeedTestWindow : public ModalFrame {
  Q_OBJECT

 public:
  static constexpr int kMinTimeoutMs = 10;
  static constexpr int kMaxTimeoutMs = 60000;

  SpeedTestWindow(QWidget* parent, SessionController& session);
  ~SpeedTestWindow() override;

  SpeedTest& test() const { return *_test; }
  SpeedChart* chart() const { return _chart; }
  QLineEdit* timeoutField() const { return _timeout; }
  QPushButton* startStopButton() const { return _startStop; }
  QLabel* stateLabel() const { return _state; }
  QLabel* errorLabel() const { return _error; }
  // The large figure or counter named by its caption ("последняя секунда", "Принято", …).
  QLabel* figure(const QString& caption) const;
  QLabel* unitLine(const QString& caption) const;

  // A round trip as a figure and its unit: whole microseconds below 1 ms ("850", "мкс"), else
  // milliseconds with one decimal ("12.4", "мс"); "—" in milliseconds when there is none.
  struct Duration {
    QString value;
    QString unit;
  };
  static Duration roundTrip(std::optional<std::chrono::microseconds> duration);
  // The unit line under the round trip: its unit, and the best one when there is one
  // ("мкс, лучший 60", "мс, лучший 850 мкс").
  static QString roundTripUnitLine(std::optional<std::chrono::microseconds> last,
                                   std::optional<std::chrono::microseconds> best);

  void done(int result) override;

 private:
  void _refresh();
  void _commitTimeout(const QString& text);
  void _startOrStop();

  QPointer<SessionController> _session;
  QPointer<SpeedTest> _test;  // handed to the session when it outlives the window
  SpeedChart* _chart = nullptr;
  QLabel* _state = nullptr;
  PulseGlow* _pulse = nullptr;
  QLineEdit* _timeout = nullptr;
  QLabel* _error = nullptr;
  QPushButton* _startStop = nullptr;
};

// Opens the speed test window for `session` over `parent`'s window; completes when it closes.
QCoro::Task<> showSpeedTestWindow(QWidget* parent, SessionController& session);

}  // namespace quorl
