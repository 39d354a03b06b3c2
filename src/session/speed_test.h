#pragma once
// The DAV round-trip test: UPTIME requests sent one at a time over a session, each as soon as
// the previous one is answered or given up, with counters, round-trip times and replies per
// whole second. While it runs, the session's received bytes come here instead of the output.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "protocol/dav_id_scanner.h"
#include "session/session_controller.h"

namespace quorl {


class SpeedTest : public QObject {
  Q_OBJECT

 public:
  using Micros = std::chrono::microseconds;

  static constexpr std::uint32_t kFirstFrameId = 0x0101FE00;
  static constexpr int kDefaultTimeoutMs = 1000;
  static constexpr int kWatchPeriodMs = 20;
  static constexpr int kSecondPeriodMs = 1000;
  static constexpr int kRefreshPeriodMs = 100;
  // A request given up longer ago than this no longer matches a late reply.
  static constexpr std::int64_t kOverdueWindowUs = 10'000'000;
  // After a stop, the reply to the request still on its way is awaited this long at most (and
  // never longer than the time-out) before the output is given back.
  static constexpr int kMaxDrainMs = 2000;

  explicit SpeedTest(SessionController* session, QObject* parent = nullptr);
  ~SpeedTest() override;

  SessionController* session() const { return _session; }

  int timeoutMs() const { return _timeoutMs; }
  void setTimeoutMs(int ms) { _timeoutMs = ms; }

  bool running() const { return _running; }
  // Stopped with a request still unanswered: its reply is taken off the line before the
  // output is given back to the session.
  bool draining() const { return _draining; }
  int sent() const { return _sent; }
  int received() const { return _received; }
  int late() const { return _late; }
  int timedOut() const { return _timedOut; }
  // Reply counts of the closed seconds, oldest first.
  std::vector<int> perSecond() const { return _perSecond; }
  int bestPerSecond() const { return _bestPerSecond; }
  Micros elapsed() const { return _elapsed; }
  std::optional<Micros> lastRoundTrip() const { return _lastRoundTrip; }
  std::optional<Micros> bestRoundTrip() const { return _bestRoundTrip; }
  std::optional<QString> lastError() const { return _lastError; }
  // Replies per second over the run; 0 before the first whole millisecond.
  double average() const;

  void start();
  void stop();
  // Stops a running test and drops every observer (`outputReturned` still comes).
  void dispose();

  // GET UPTIME (command 0xFE, no data) with frame ID `id`: 12 bytes.
  static QByteArray buildUptimeRequest(std::uint32_t id);

 Q_SIGNALS:
  void changed();
  // The session shows its output again.
  void outputReturned();

 private:
  void _sendNext();
  void _onBytes(const QByteArray& chunk);
  void _match(std::uint32_t id);
  void _watch();
  void _closeSecond();
  void _returnOutput();
  std::int64_t _nowUs() const { return _stopwatch.nsecsElapsed() / 1000; }

  QPointer<SessionController> _session;
  int _timeoutMs = kDefaultTimeoutMs;
  bool _running = false;
  bool _disposed = false;
  bool _draining = false;
  int _sent = 0;
  int _received = 0;
  int _late = 0;
  int _timedOut = 0;
  std::vector<int> _perSecond;
  int _openSecond = 0;
  int _bestPerSecond = 0;
  Micros _elapsed{0};
  std::optional<Micros> _lastRoundTrip;
  std::optional<Micros> _bestRoundTrip;
  std::optional<QString> _lastError;
  std::uint32_t _nextId = kFirstFrameId;
  std::optional<std::uint32_t> _pendingId;
  std::int64_t _pendingSentUs = 0;
  std::unordered_map<std::uint32_t, std::int64_t> _overdue;  // frame id → send time (µs)
  DavIdScanner _scanner;
  QElapsedTimer _stopwatch;
  QTimer _watchTimer;
  QTimer _secondTimer;
  QTimer _refreshTimer;
  QTimer _drainTimer;
  // Counts runs, so that a send failing after its run ended does not stop the next one.
  std::uint64_t _run = 0;
};

}  // namespace quorl
