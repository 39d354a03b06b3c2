/*
 * Measures round trips by keeping at most one request pending: a matched reply in _match() or an
 * expired wait in _watch() clears it and calls _sendNext(). Received bytes enter through the
 * capture callback set by start(), and _onBytes() turns them into frame IDs. Send times and waits
 * are microseconds on one stopwatch, restarted for each run. stop() hands the output back at once
 * or after a drain, and a start() during the drain takes over the capture.
 */
#include "session/speed_test.h"

#include <QCoroTask>

#include <algorithm>
#include <span>

#include "protocol/dav_builder.h"
#include "session/session_controller.h"

namespace quorl {

namespace {

constexpr std::uint8_t kUptimeCommand = 0xFE;
constexpr std::uint8_t kGetFlag = 0;

}  // namespace

SpeedTest::SpeedTest(SessionController* session, QObject* parent)
    : QObject(parent), _session(session) {
  // A time-out is noticed on a tick, so with 1000 ms a request is given up after roughly 1000 to
  // 1020 ms. A reply inside that gap still finds it pending and counts as late.
  _watchTimer.setInterval(kWatchPeriodMs);
  _watchTimer.setTimerType(Qt::PreciseTimer);
  _secondTimer.setInterval(kSecondPeriodMs);
  _secondTimer.setTimerType(Qt::PreciseTimer);
  _refreshTimer.setInterval(kRefreshPeriodMs);
  connect(&_watchTimer, &QTimer::timeout, this, &SpeedTest::_watch);
  connect(&_secondTimer, &QTimer::timeout, this, &SpeedTest::_closeSecond);
  // Replies change the counters without a signal; this tick publishes them, so observers are not
  // called once per reply.
  connect(&_refreshTimer, &QTimer::timeout, this, &SpeedTest::changed);
  _drainTimer.setSingleShot(true);
  connect(&_drainTimer, &QTimer::timeout, this, &SpeedTest::_returnOutput);
}

SpeedTest::~SpeedTest() {
  // Gives the output back to the session even when the owner forgot to dispose.
  if ((_running || _draining) && _session) _session->endCapture();
}

double SpeedTest::average() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(_elapsed).count();
  if (ms < 1) return 0.0;
  // 150 replies in 2500 ms give 60.0.
  return static_cast<double>(_received) * 1000.0 / static_cast<double>(ms);
}

QByteArray SpeedTest::buildUptimeRequest(std::uint32_t id) {
  const auto frame = buildDavFrame(kUptimeCommand, kGetFlag, id, std::span<const std::uint8_t>{});
  return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

void SpeedTest::start() {
  if (_running || _disposed) return;
  if (!_session || !_session->canSend()) {
    _lastError = QStringLiteral("Нет соединения");
    Q_EMIT changed();
    return;
  }
  _lastError.reset();
  _sent = _received = _late = _timedOut = 0;
  _perSecond.clear();
  _openSecond = 0;
  _bestPerSecond = 0;
  _lastRoundTrip.reset();
  _bestRoundTrip.reset();
  _nextId = kFirstFrameId;
  _pendingId.reset();
  _pendingSentUs = 0;
  _overdue.clear();
  _scanner.reset();
  _elapsed = Micros{0};

  _running = true;
  ++_run;
  if (_draining) {
    // The output is still held from the run before: it stays held.
    _draining = false;
    // Left running, it would end the capture in the middle of the new run.
    _drainTimer.stop();
  } else {
    QPointer<SpeedTest> self(this);
    _session->beginCapture([self](const QByteArray& chunk) {
      if (self) self->_onBytes(chunk);
    });
  }
  // Must come before _sendNext(), which stamps the request with this clock.
  _stopwatch.restart();
  _watchTimer.start();
  _secondTimer.start();
  _refreshTimer.start();
  _sendNext();
  Q_EMIT changed();
}

void SpeedTest::stop() {
  if (!_running) return;
  _running = false;
  _watchTimer.stop();
  _secondTimer.stop();
  _refreshTimer.stop();
  _elapsed = Micros{_nowUs()};
  _openSecond = 0;  // a partial second is not a second
  if (_pendingId && _session && _session->canSend()) {
    // The reply to the last request is still on its way; shown after "Вывод возобновлён" it
    // would read as traffic of its own.
    _draining = true;
    const std::int64_t waitedMs = (_nowUs() - _pendingSentUs) / 1000;
    // With a 1000 ms time-out and 300 ms waited this gives 700; with 5000 ms the remaining 4700 is
    // capped to 2000. A wait already used up gives 0, which fires on the next pass of the event
    // loop.
    _drainTimer.start(int(std::clamp<std::int64_t>(_timeoutMs - waitedMs, 0, kMaxDrainMs)));
  } else {
    _returnOutput();
  }
  Q_EMIT changed();
}

void SpeedTest::_returnOutput() {
  _draining = false;
  // If the awaited reply came first, the timer is still armed and would end the capture a second
  // time.
  _drainTimer.stop();
  _pendingId.reset();
  if (_session) _session->endCapture();
  Q_EMIT outputReturned();
}

void SpeedTest::dispose() {
  if (_disposed) return;
  stop();
  _disposed = true;
  disconnect(this, &SpeedTest::changed, nullptr, nullptr);
}

void SpeedTest::_sendNext() {
  if (!_running || !_session) return;
  const std::uint32_t id = _nextId++;  // wraps modulo 2^32
  // Recorded before the send, so a reply arriving during sendBytes() would already have an ID to
  // match.
  _pendingId = id;
  _pendingSentUs = _nowUs();
  ++_sent;
  const std::uint64_t run = _run;
  QCoro::connect(_session->sendBytes(buildUptimeRequest(id), false), this,
                 [this, run](const std::optional<QString>& error) {
                   if (!error || !_running || run != _run) return;
                   _lastError = *error;
                   stop();
                 });
}

void SpeedTest::_onBytes(const QByteArray& chunk) {
  if (!_running && !_draining) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.constData());
  for (std::uint32_t id : _scanner.feed(std::span<const std::uint8_t>(data, chunk.size()))) {
    if (_draining) {
      if (_pendingId && *_pendingId == id) {
        _returnOutput();
        return;
      }
      continue;
    }
    if (!_running) return;  // a send inside the loop may have failed and stopped the run
    _match(id);
  }
}

void SpeedTest::_match(std::uint32_t id) {
  const std::int64_t t = _nowUs();
  if (_pendingId && *_pendingId == id) {
    const Micros roundTrip{t - _pendingSentUs};
    ++_received;
    ++_openSecond;
    if (roundTrip.count() > static_cast<std::int64_t>(_timeoutMs) * 1000) ++_late;
    _lastRoundTrip = roundTrip;
    if (!_bestRoundTrip || roundTrip < *_bestRoundTrip) _bestRoundTrip = roundTrip;
    _pendingId.reset();
    _sendNext();
    return;
  }
  // A reply after the time-out moves its request from timed out to late. It sends nothing, because
  // _watch() already sent the next request when it gave this one up.
  const auto overdue = _overdue.find(id);
  if (overdue == _overdue.end()) return;  // foreign traffic, or older than the overdue window
  const Micros roundTrip{t - overdue->second};
  _overdue.erase(overdue);
  ++_received;
  ++_openSecond;
  ++_late;
  if (_timedOut > 0) --_timedOut;
  _lastRoundTrip = roundTrip;
}

void SpeedTest::_watch() {
  if (!_running) return;
  const std::int64_t t = _nowUs();
  if (_pendingId && t - _pendingSentUs >= static_cast<std::int64_t>(_timeoutMs) * 1000) {
    ++_timedOut;
    // Keeps the send time, so a late reply yields its full round trip. The window below also
    // counts from sending: a request sent at 2 s is forgotten just after 12 s.
    _overdue[*_pendingId] = _pendingSentUs;
    _pendingId.reset();
    _sendNext();
  }
  std::erase_if(_overdue, [t](const auto& entry) { return t - entry.second > kOverdueWindowUs; });
  _elapsed = Micros{_nowUs()};
}

void SpeedTest::_closeSecond() {
  if (!_running) return;
  // A second without replies is stored as 0, so the list has one entry per tick.
  _perSecond.push_back(_openSecond);
  if (_openSecond > _bestPerSecond) _bestPerSecond = _openSecond;
  _openSecond = 0;
}

}  // namespace quorl
