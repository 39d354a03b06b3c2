#include "transport/serial_transport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QCoroTimer>

#include <libserialport.h>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <functional>
#include <utility>
#include <vector>

namespace quorl {

namespace {

const QString kNoPortChosen = QStringLiteral("Не выбран COM-порт");
const QString kPortNotOpen = QStringLiteral("Порт не открыт");
const QString kPortClosed = QStringLiteral("Порт закрыт");
const QString kBreakSent = QStringLiteral("Отправлен BREAK");
const QString kReadFailed = QStringLiteral("Ошибка чтения: ");

// The status while a gone port is waited for, with why the last attempt did not open it unless
// that is only its absence.
QString waitingText(const std::string& name, const QString& reason) {
  QString text = QStringLiteral("Ожидание порта ") + QString::fromStdString(name);
  if (!reason.isEmpty() && reason != SerialDevice::notFoundText(name)) {
    text += QStringLiteral(" (") + reason + QLatin1Char(')');
  }
  return text;
}
const QString kWriteQueueFull = QStringLiteral("Очередь отправки переполнена: порт не успевает передавать");

// A write that ran out of time before every byte went out.
QString shortWriteText(qint64 written, qint64 asked, std::chrono::milliseconds timeout) {
  return QStringLiteral("Порт не принял данные за %1 мс: передано %2 из %3 байт")
      .arg(timeout.count())
      .arg(written)
      .arg(asked);
}

constexpr std::size_t kReadChunkBytes = 64 * 1024;  // most bytes handed on per read

// The library reports the system's last error; clearing it before a call tells a failure with a
// reason from one without.
void clearSystemError() { errno = 0; }

// The library's text of its last error, or what the return code says. A device that went away
// is said so in Russian whichever call noticed it.
QString libraryErrorText(int code) {
  if (const std::optional<QString> gone = SerialDevice::unpluggedText(errno)) return *gone;
  if (sp_last_error_code() != 0) {
    char* text = sp_last_error_message();
    QString message = text ? QString::fromLocal8Bit(text).trimmed() : QString();
    sp_free_error_message(text);
    if (!message.isEmpty()) return message;
  }
  return code == SP_ERR_MEM ? QStringLiteral("Ошибка библиотеки COM-портов: не хватает памяти")
                            : QStringLiteral("Ошибка библиотеки COM-портов: вызов не удался");
}

// Queues a call on a port thread; its outcome is not waited for.
template <typename Job>
void runDetached(WorkerThread& worker, Job job) {
  worker.post(std::move(job));
}

}  // namespace

// The outcome of opening on the port thread: the device, or a failure text.
struct SerialTransport::OpenedPort {
  SerialDevice* device = nullptr;
  QString failure;
  bool stale = false;  // a close came first; nothing was kept
};

namespace {

SerialTransport::OpenedPort openPort(const SerialConfig& config,
                                     const std::atomic<quint64>& attempt, quint64 mine) {
  std::unique_ptr<SerialDevice> device;
  try {
    device = SerialDevice::open(config.portName);
    device->configure(config);
  } catch (const std::exception& e) {
    device.reset();
    return {nullptr, SerialTransport::_describe(e), false};
  }
  if (attempt.load() != mine) return {nullptr, {}, true};
  return {device.release(), {}, false};
}

// Body of the reader thread: waits for received bytes, a slice at a time so that a stop request
// is seen within one slice, and hands on what it reads. Ends on a stop request or the first
// failure, which it reports unless asked to stop. Releases the event set.
void readLoop(sp_port* port, sp_event_set* events, const std::atomic<bool>& stop,
              unsigned waitMs, const std::function<void(QByteArray)>& onChunk,
              const std::function<void(QString)>& onError) {
  std::vector<char> buffer(kReadChunkBytes);
  std::optional<QString> failure;
  while (!stop.load()) {
    clearSystemError();
    const int waited = sp_wait(events, waitMs);
    if (stop.load()) break;
    if (waited < 0) {
      failure = libraryErrorText(waited);
      break;
    }
    // A vanished device shows here: asking how much is waiting fails.
    clearSystemError();
    const int waiting = sp_input_waiting(port);
    if (waiting < 0) {
      failure = libraryErrorText(waiting);
      break;
    }
    if (waiting == 0) continue;
    clearSystemError();
    const int got = sp_nonblocking_read(
        port, buffer.data(), std::min(buffer.size(), static_cast<std::size_t>(waiting)));
    if (got < 0) {
      failure = libraryErrorText(got);
      break;
    }
    if (got > 0) onChunk(QByteArray(buffer.data(), got));
  }
  sp_free_event_set(events);
  if (failure && !stop.load()) onError(*failure);
}

}  // namespace

struct SerialTransport::ReaderControl {
  std::atomic<bool> stop{false};
};

// Lets later teardown requests wait for the one in progress. Joiners resume from the event loop
// after the teardown's own statuses and notices were posted.
struct SerialTransport::TeardownLatch {
  bool finished = false;
  std::vector<std::coroutine_handle<>> joiners;

  void finish() {
    finished = true;
    for (auto handle : std::exchange(joiners, {})) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
  }

  struct Join {
    std::shared_ptr<TeardownLatch> latch;
    bool await_ready() const { return latch->finished; }
    void await_suspend(std::coroutine_handle<> handle) { latch->joiners.push_back(handle); }
    void await_resume() const {}
  };
};

SerialTransport::SerialTransport(SerialConfig config, QObject* parent)
    : BaseTransport(parent), _config(std::move(config)) {
  _signalTimer.setInterval(kSignalPollPeriod);
  connect(&_signalTimer, &QTimer::timeout, this, [this] { _pollSignals(); });
  _waitTimer.setInterval(kPortWaitPeriod);
  connect(&_waitTimer, &QTimer::timeout, this, [this] { _lookForPort(); });
}

SerialTransport::~SerialTransport() {
  // Destroyed without a close: stop the reader, let every asked-for call finish, then close.
  _signalTimer.stop();
  _waitTimer.stop();
  _readNotifier.reset();
  ++_attempt;
  if (_reader) _reader->stop = true;
  _readerThread.waitForIdle();
  _portThread.waitForIdle();
  delete std::exchange(_device, nullptr);
}

void SerialTransport::setConfig(SerialConfig config) {
  _config = std::move(config);
  if (!_config.autoReconnect && _waitTimer.isActive()) {
    // No more waiting: the port stays gone.
    _waitTimer.stop();
    setStatus(LinkState::error, _waitReason);
  }
  if (!_device) return;
  SerialDevice* device = _device;
  runDetached(_portThread, [device, config = _config] {
    try {
      device->configure(config);
    } catch (const std::exception&) {
      // The port keeps its previous settings; the record is stored all the same.
    }
  });
}

QString SerialTransport::_describe(const std::exception& error) {
  if (const auto* library = dynamic_cast<const SerialLibraryError*>(&error)) {
    return library->message();
  }
  if (const auto* failure = dynamic_cast<const SerialFailure*>(&error)) return failure->message();
  return QString::fromUtf8(error.what());
}

QCoro::Task<> SerialTransport::open() {
  if (_device || _opening || disposed() || _waitTimer.isActive()) co_return;
  if (_config.portName.empty()) {
    setStatus(LinkState::error, kNoPortChosen);
    co_return;
  }
  setStatus(LinkState::connecting);
  QCoro::Task<bool> attempt = _openAttempt();
  co_await attempt;
}

QCoro::Task<bool> SerialTransport::_openAttempt() {
  _opening = true;
  QPointer<SerialTransport> self(this);
  const quint64 attempt = ++_attempt;
  const SerialConfig config = _config;
  const std::atomic<quint64>& current = _attempt;
  // The task is a named local: g++ 12 mis-destroys temporaries of a co_await expression.
  QCoro::Task<OpenedPort> opening = runOffThread(
      _portThread, [config, &current, attempt] { return openPort(config, current, attempt); });
  const OpenedPort opened = co_await opening;
  if (!self) {
    delete opened.device;
    co_return false;
  }
  if (opened.stale || attempt != _attempt) {
    // Closed or disposed meanwhile: the close has reported; let the port go without a word.
    runDetached(_portThread, [device = opened.device] { delete device; });
    co_return false;
  }
  _opening = false;
  if (!opened.device) {
    if (_config.autoReconnect) {
      _startWaiting(opened.failure);
    } else {
      _waitTimer.stop();
      setStatus(LinkState::error, opened.failure);
    }
    co_return false;
  }
  _waitTimer.stop();
  _adopt(opened.device);
  emitNotice(QStringLiteral("Порт ") + QString::fromStdString(config.portName) +
             QStringLiteral(" открыт · ") + QString::fromStdString(config.summary()));
  co_return true;
}

void SerialTransport::_adopt(SerialDevice* device) {
  _device = device;
  _startReader();
  _signalTimer.start();
  setStatus(LinkState::connected);
}

void SerialTransport::_startWaiting(const QString& reason) {
  // Each new reason is shown once; the same failure every 500 ms is not news.
  if (!_waitTimer.isActive() || reason != _waitReason) {
    _waitReason = reason;
    setStatus(LinkState::reconnecting, waitingText(_config.portName, reason));
  }
  if (!_waitTimer.isActive()) _waitTimer.start();
}

void SerialTransport::_lookForPort() {
  if (_opening || _device || disposed()) return;
  // Nothing behind the name yet: no open is tried, the next look comes in 500 ms.
  if (!SerialDevice::resolve(_config.portName)) {
    _startWaiting(SerialDevice::notFoundText(_config.portName));
    return;
  }
  _openAttempt();
}

void SerialTransport::_startReader() {
  const quint64 generation = ++_readerGeneration;
  if (!_device->libraryPort()) {
    // A termios device: read on the event loop whenever the descriptor has bytes (or hung up).
    _readNotifier = std::make_unique<QSocketNotifier>(_device->descriptor(), QSocketNotifier::Read);
    connect(_readNotifier.get(), &QSocketNotifier::activated, this, [this, generation] {
      if (!_device || generation != _readerGeneration) return;
      SerialDevice::ReadResult got = _device->readAvailable();
      if (!got.bytes.isEmpty()) emitData(got.bytes);
      if (got.failure) {
        _readNotifier->setEnabled(false);
        _handleReadError(generation, *got.failure);
      }
    });
    return;
  }
  sp_event_set* events = nullptr;
  clearSystemError();
  if (sp_new_event_set(&events) != SP_OK ||
      sp_add_port_events(events, _device->libraryPort(), SP_EVENT_RX_READY) != SP_OK) {
    const QString text = libraryErrorText(SP_ERR_FAIL);
    if (events) sp_free_event_set(events);
    QMetaObject::invokeMethod(
        this, [this, generation, text] { _handleReadError(generation, text); }, Qt::QueuedConnection);
    return;
  }
  auto control = std::make_shared<ReaderControl>();
  _reader = control;
  // Handed back in order through the mailbox, which marks each hand-over for the thread checker;
  // the transport outlives the reader.
  OwnerMailbox* mailbox = _readerMailbox;
  auto onChunk = [this, generation, mailbox](QByteArray bytes) {
    mailbox->post([this, generation, bytes = std::move(bytes)] {
      if (generation == _readerGeneration) emitData(bytes);
    });
  };
  auto onError = [this, generation, mailbox](QString text) {
    mailbox->post([this, generation, text = std::move(text)] { _handleReadError(generation, text); });
  };
  sp_port* port = _device->libraryPort();
  const auto waitMs = static_cast<unsigned>(kReadWaitSlice.count());
  _readerDone = startOffThread(_readerThread, [port, events, control, waitMs, onChunk, onError] {
    readLoop(port, events, control->stop, waitMs, onChunk, onError);
  });
}

void SerialTransport::_handleReadError(quint64 generation, const QString& text) {
  if (generation != _readerGeneration || !_device || _teardownInProgress) return;
  emitNotice(kReadFailed + text);
  if (_config.autoReconnect) {
    _dropAndWait(text);
  } else {
    _teardown(LinkState::error, text);
  }
}

QCoro::Task<> SerialTransport::_dropAndWait(QString text) {
  QPointer<SerialTransport> self(this);
  _dropping = true;
  _waitReason = text;
  QCoro::Task<> teardown =
      _teardown(LinkState::reconnecting, waitingText(_config.portName, text));
  co_await teardown;
  if (!self || !_dropping || disposed()) co_return;  // closed meanwhile
  _dropping = false;
  _waitTimer.start();
}

void SerialTransport::_pollSignals() {
  if (!_device) return;
  const std::optional<int> bits = _device->signalMask();
  if (!bits) return;  // keep the previous sample
  const ModemSignals sample{(*bits & 1) != 0, (*bits & 2) != 0, (*bits & 4) != 0, (*bits & 8) != 0};
  if (_signals != sample) _signals = sample;
}

QCoro::Task<qint64> SerialTransport::send(QByteArray bytes) {
  if (!_device) throw TransportStateError(kPortNotOpen);
  // Writes wait their turn on the port thread; a line slower than the sender must not make that
  // queue grow without end.
  if (_queuedWriteBytes + bytes.size() > kWriteQueueLimitBytes) {
    throw TransportStateError(kWriteQueueFull);
  }
  struct Written {
    qint64 count = 0;
    QString failure;
  };
  SerialDevice* device = _device;
  const std::chrono::milliseconds timeout = _writeTimeout;
  const auto timeoutMs = static_cast<unsigned>(timeout.count());
  QPointer<SerialTransport> self(this);
  _queuedWriteBytes += bytes.size();
  // Queued behind earlier writes on the port thread; a close waits for it before the port goes.
  QCoro::Task<Written> writing = runOffThread(_portThread, [device, bytes, timeoutMs] {
    try {
      return Written{device->write(bytes, timeoutMs), {}};
    } catch (const std::exception& e) {
      return Written{-1, _describe(e)};
    }
  });
  const Written written = co_await writing;
  if (self) _queuedWriteBytes -= bytes.size();
  if (written.count < 0) throw TransportStateError(written.failure);
  // The time-out ran out with bytes still unsent: the device did not take them, and that is a
  // failure of this send, not a smaller success.
  if (written.count < bytes.size()) {
    throw TransportStateError(shortWriteText(written.count, bytes.size(), timeout));
  }
  co_return written.count;
}

QCoro::Task<> SerialTransport::sendBreak() {
  if (!_device) co_return;
  SerialDevice* device = _device;
  QPointer<SerialTransport> self(this);
  QCoro::Task<bool> starting = runOffThread(_portThread, [device] { return device->startBreak(); });
  const bool started = co_await starting;
  if (!self || !started || _device != device) co_return;
  // A precise timer: a coarse one may fire a few per cent early and cut the break short.
  QTimer holding;
  holding.setSingleShot(true);
  holding.setTimerType(Qt::PreciseTimer);
  holding.start(kBreakLength);
  co_await holding;
  // Closed meanwhile: closing the port ends the break.
  if (!self || _device != device) co_return;
  QCoro::Task<bool> ending = runOffThread(_portThread, [device] { return device->endBreak(); });
  const bool ended = co_await ending;
  if (!self) co_return;
  if (ended) emitNotice(kBreakSent);
}

void SerialTransport::setRts(bool on) {
  SerialConfig::Changes changes;
  changes.rts = on;
  _config = _config.copyWith(changes);
  _changeLine(true, on);
}

void SerialTransport::setDtr(bool on) {
  SerialConfig::Changes changes;
  changes.dtr = on;
  _config = _config.copyWith(changes);
  _changeLine(false, on);
}

void SerialTransport::_changeLine(bool rts, bool on) {
  if (!_device) return;
  SerialDevice* device = _device;
  runDetached(_portThread, [device, rts, on] {
    try {
      device->setLine(rts, on);
    } catch (const std::exception&) {
      // No notice: the line keeps its state, the record holds the wish.
    }
  });
}

QCoro::Task<> SerialTransport::close() {
  // A wait for a gone port ends here, and so does a drop on its way to one.
  const bool endsWait = _waitTimer.isActive() || _dropping;
  const bool joins = _teardownInProgress != nullptr;
  _waitTimer.stop();
  _dropping = false;
  QPointer<SerialTransport> self(this);
  QCoro::Task<> teardown = _teardown(LinkState::idle, std::nullopt);
  co_await teardown;
  // The teardown joined was on its way to waiting, not to idle.
  if (self && endsWait && joins && !disposed()) setStatus(LinkState::idle);
}

QCoro::Task<> SerialTransport::_disposeLink() {
  QCoro::Task<> closing = close();
  co_await closing;
}

QCoro::Task<> SerialTransport::_teardown(LinkState state, std::optional<QString> message) {
  if (_teardownInProgress) {
    TeardownLatch::Join join{_teardownInProgress};
    co_await join;
    co_return;
  }
  auto latch = std::make_shared<TeardownLatch>();
  _teardownInProgress = latch;
  QPointer<SerialTransport> self(this);
  QCoro::Task<> once = _teardownOnce(state, std::move(message));
  co_await once;
  latch->finish();
  if (self && _teardownInProgress == latch) _teardownInProgress.reset();
}

QCoro::Task<> SerialTransport::_teardownOnce(LinkState state, std::optional<QString> message) {
  QPointer<SerialTransport> self(this);
  _signalTimer.stop();
  _signals.reset();
  // An open under way is abandoned; it lets its port go when it comes back.
  ++_attempt;
  _opening = false;
  if (_readNotifier) {
    // Perhaps inside its own signal: it goes once that has returned.
    _readNotifier->setEnabled(false);
    _readNotifier.release()->deleteLater();
  }

  if (_reader) {
    _reader->stop = true;
    QCoro::Task<> done = _readerDone.finished();
    co_await done;
    if (!self) co_return;
    _reader.reset();
  }
  ++_readerGeneration;

  if (SerialDevice* device = std::exchange(_device, nullptr)) {
    // Behind every write and line change already asked for.
    QCoro::Task<> closing = runOffThread(_portThread, [device] { delete device; });
    co_await closing;
    if (!self) co_return;
    emitNotice(kPortClosed);
  }
  if (!disposed()) setStatus(state, std::move(message));
}

}  // namespace quorl
