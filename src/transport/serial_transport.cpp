#include "transport/serial_transport.h"

#include <QCoreApplication>
#include <QPointer>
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
const QString kOpenFailed = QStringLiteral("Не удалось открыть порт");
const QString kPortClosed = QStringLiteral("Порт закрыт");
const QString kBreakSent = QStringLiteral("Отправлен BREAK");
const QString kReadFailed = QStringLiteral("Ошибка чтения: ");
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

// The library's text of its last error, or none when it reports none.
std::optional<QString> lastLibraryError() {
  if (sp_last_error_code() == 0) return std::nullopt;
  char* text = sp_last_error_message();
  QString message = text ? QString::fromLocal8Bit(text).trimmed() : QString();
  sp_free_error_message(text);
  if (message.isEmpty()) return std::nullopt;
  return message;
}

// A failed call as a library error: its last error, or else what the return code says.
SerialLibraryError libraryError(int code) {
  if (auto text = lastLibraryError()) return SerialLibraryError(*text);
  switch (code) {
    case SP_ERR_ARG:
      return SerialLibraryError(QStringLiteral("Ошибка библиотеки COM-портов: неверный аргумент"));
    case SP_ERR_MEM:
      return SerialLibraryError(QStringLiteral("Ошибка библиотеки COM-портов: не хватает памяти"));
    case SP_ERR_SUPP:
      return SerialLibraryError(
          QStringLiteral("Ошибка библиотеки COM-портов: операция не поддерживается"));
    default:
      return SerialLibraryError(QStringLiteral("Ошибка библиотеки COM-портов: вызов не удался"));
  }
}

void check(int code) {
  if (code < 0) throw libraryError(code);
}

// Opening: the library's last error, or the generic failure when it reports none.
[[noreturn]] void throwOpenFailure() {
  if (auto text = lastLibraryError()) throw SerialLibraryError(*text);
  throw SerialFailure(kOpenFailed);
}

struct ConfigDeleter {
  void operator()(sp_port_config* config) const { sp_free_config(config); }
};
using ConfigPtr = std::unique_ptr<sp_port_config, ConfigDeleter>;

ConfigPtr newConfig() {
  sp_port_config* config = nullptr;
  clearSystemError();
  check(sp_new_config(&config));
  return ConfigPtr(config);
}

// Reads the port's configuration, sets one output line, applies it.
void setLine(sp_port* port, bool rts, bool on) {
  ConfigPtr config = newConfig();
  clearSystemError();
  check(sp_get_config(port, config.get()));
  clearSystemError();
  check(rts ? sp_set_config_rts(config.get(), on ? SP_RTS_ON : SP_RTS_OFF)
            : sp_set_config_dtr(config.get(), on ? SP_DTR_ON : SP_DTR_OFF));
  clearSystemError();
  check(sp_set_config(port, config.get()));
}

// Queues a call on a port thread; its outcome is not waited for.
template <typename Job>
void runDetached(WorkerThread& worker, Job job) {
  worker.post(std::move(job));
}

void closePort(sp_port* port, bool opened) {
  if (!port) return;
  if (opened) sp_close(port);  // a failure to close changes nothing for us
  sp_free_port(port);
}

// The outcome of opening on the port thread: the port and its receive event, or a failure text.
struct OpenedPort {
  sp_port* port = nullptr;
  sp_event_set* events = nullptr;
  QString failure;
  bool stale = false;  // a close came first; nothing was kept
};

void releaseOpened(const OpenedPort& opened) {
  if (opened.events) sp_free_event_set(opened.events);
  closePort(opened.port, true);
}

OpenedPort openPort(const SerialConfig& config, const std::atomic<quint64>& attempt,
                    quint64 mine) {
  sp_port* port = nullptr;
  bool opened = false;
  sp_event_set* events = nullptr;
  try {
    clearSystemError();
    if (sp_get_port_by_name(config.portName.c_str(), &port) != SP_OK || !port) {
      port = nullptr;
      throwOpenFailure();
    }
    clearSystemError();
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) throwOpenFailure();
    opened = true;
    SerialTransport::_applyConfig(port, config);
    clearSystemError();
    check(sp_new_event_set(&events));
    clearSystemError();
    check(sp_add_port_events(events, port, SP_EVENT_RX_READY));
  } catch (const std::exception& e) {
    if (events) sp_free_event_set(events);
    closePort(port, opened);
    return OpenedPort{nullptr, nullptr, SerialTransport::_describe(e), false};
  }
  if (attempt.load() != mine) {
    releaseOpened(OpenedPort{port, events, {}, true});
    return OpenedPort{nullptr, nullptr, {}, true};
  }
  return OpenedPort{port, events, {}, false};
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
      failure = libraryError(waited).message();
      break;
    }
    // A vanished device shows here: asking how much is waiting fails.
    clearSystemError();
    const int waiting = sp_input_waiting(port);
    if (waiting < 0) {
      failure = libraryError(waiting).message();
      break;
    }
    if (waiting == 0) continue;
    clearSystemError();
    const int got = sp_nonblocking_read(
        port, buffer.data(), std::min(buffer.size(), static_cast<std::size_t>(waiting)));
    if (got < 0) {
      failure = libraryError(got).message();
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
}

SerialTransport::~SerialTransport() {
  // Destroyed without a close: stop the reader, let every asked-for call finish, then close.
  _signalTimer.stop();
  ++_attempt;
  if (_reader) _reader->stop = true;
  _readerThread.waitForIdle();
  _portThread.waitForIdle();
  if (_port) closePort(std::exchange(_port, nullptr), true);
}

void SerialTransport::setConfig(SerialConfig config) {
  _config = std::move(config);
  if (!_port) return;
  sp_port* port = _port;
  runDetached(_portThread, [port, config = _config] {
    try {
      _applyConfig(port, config);
    } catch (const std::exception&) {
      // The port keeps its previous settings; the record is stored all the same.
    }
  });
}

void SerialTransport::_applyConfig(sp_port* port, const SerialConfig& config) {
  ConfigPtr settings = newConfig();
  sp_port_config* c = settings.get();
  clearSystemError();
  check(sp_set_config_baudrate(c, config.baudRate));
  check(sp_set_config_bits(c, config.dataBits));
  check(sp_set_config_parity(c, static_cast<sp_parity>(parityCode(config.parity))));
  check(sp_set_config_stopbits(c, config.stopBits));
  check(sp_set_config_flowcontrol(
      c, static_cast<sp_flowcontrol>(flowControlCode(config.flowControl))));
  if (config.flowControl == FlowControlMode::none) {
    check(sp_set_config_dtr(c, config.dtr ? SP_DTR_ON : SP_DTR_OFF));
    check(sp_set_config_rts(c, config.rts ? SP_RTS_ON : SP_RTS_OFF));
  }
  clearSystemError();
  check(sp_set_config(port, c));
}

QString SerialTransport::_describe(const std::exception& error) {
  if (const auto* library = dynamic_cast<const SerialLibraryError*>(&error)) {
    return library->message();
  }
  if (const auto* failure = dynamic_cast<const SerialFailure*>(&error)) return failure->message();
  return QString::fromUtf8(error.what());
}

QCoro::Task<> SerialTransport::open() {
  if (_port || _opening || disposed()) co_return;
  if (_config.portName.empty()) {
    setStatus(LinkState::error, kNoPortChosen);
    co_return;
  }
  _opening = true;
  setStatus(LinkState::connecting);

  QPointer<SerialTransport> self(this);
  const quint64 attempt = ++_attempt;
  const SerialConfig config = _config;
  const std::atomic<quint64>& current = _attempt;
  // The task is a named local: g++ 12 mis-destroys temporaries of a co_await expression.
  QCoro::Task<OpenedPort> opening = runOffThread(
      _portThread, [config, &current, attempt] { return openPort(config, current, attempt); });
  const OpenedPort opened = co_await opening;
  if (!self) {
    releaseOpened(opened);
    co_return;
  }
  if (opened.stale || attempt != _attempt) {
    // Closed or disposed meanwhile: the close has reported; let the port go without a word.
    runDetached(_portThread, [opened] { releaseOpened(opened); });
    co_return;
  }
  _opening = false;
  if (!opened.port) {
    setStatus(LinkState::error, opened.failure);
    co_return;
  }

  _port = opened.port;
  _startReader(opened.events);
  _signalTimer.start();
  setStatus(LinkState::connected);
  emitNotice(QStringLiteral("Порт ") + QString::fromStdString(config.portName) +
             QStringLiteral(" открыт · ") + QString::fromStdString(config.summary()));
}

void SerialTransport::_startReader(sp_event_set* events) {
  auto control = std::make_shared<ReaderControl>();
  _reader = control;
  const quint64 generation = ++_readerGeneration;
  // Posted in order from the reader thread through Qt's event queue; the transport outlives the
  // reader. The control block marks each hand-over for the thread checker.
  const void* handover = control.get();
  auto onChunk = [this, generation, handover](QByteArray bytes) {
    handOver(handover);
    QMetaObject::invokeMethod(
        this,
        [this, generation, handover, bytes = std::move(bytes)] {
          takeOver(handover);
          if (generation == _readerGeneration) emitData(bytes);
        },
        Qt::QueuedConnection);
  };
  auto onError = [this, generation, handover](QString text) {
    handOver(handover);
    QMetaObject::invokeMethod(
        this,
        [this, generation, handover, text = std::move(text)] {
          takeOver(handover);
          _handleReadError(generation, text);
        },
        Qt::QueuedConnection);
  };
  sp_port* port = _port;
  const auto waitMs = static_cast<unsigned>(kReadWaitSlice.count());
  _readerDone = startOffThread(_readerThread, [port, events, control, waitMs, onChunk, onError] {
    readLoop(port, events, control->stop, waitMs, onChunk, onError);
  });
}

void SerialTransport::_handleReadError(quint64 generation, const QString& text) {
  if (generation != _readerGeneration || !_reader || _teardownInProgress) return;
  emitNotice(kReadFailed + text);
  _teardown(LinkState::error, text);
}

void SerialTransport::_pollSignals() {
  if (!_port) return;
  sp_signal mask{};
  clearSystemError();
  if (sp_get_signals(_port, &mask) != SP_OK) return;  // keep the previous sample
  const int bits = mask;
  const ModemSignals sample{(bits & SP_SIG_CTS) != 0, (bits & SP_SIG_DSR) != 0,
                            (bits & SP_SIG_DCD) != 0, (bits & SP_SIG_RI) != 0};
  if (_signals != sample) _signals = sample;
}

QCoro::Task<qint64> SerialTransport::send(QByteArray bytes) {
  if (!_port) throw TransportStateError(kPortNotOpen);
  // Writes wait their turn on the port thread; a line slower than the sender must not make that
  // queue grow without end.
  if (_queuedWriteBytes + bytes.size() > kWriteQueueLimitBytes) {
    throw TransportStateError(kWriteQueueFull);
  }
  struct Written {
    qint64 count = 0;
    QString failure;
  };
  sp_port* port = _port;
  const std::chrono::milliseconds timeout = _writeTimeout;
  const auto timeoutMs = static_cast<unsigned>(timeout.count());
  QPointer<SerialTransport> self(this);
  _queuedWriteBytes += bytes.size();
  // Queued behind earlier writes on the port thread; a close waits for it before the port goes.
  QCoro::Task<Written> writing = runOffThread(_portThread, [port, bytes, timeoutMs] {
    clearSystemError();
    const int count = sp_blocking_write(port, bytes.constData(),
                                        static_cast<std::size_t>(bytes.size()), timeoutMs);
    if (count < 0) return Written{-1, libraryError(count).message()};
    return Written{count, {}};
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
  if (!_port) co_return;
  sp_port* port = _port;
  QPointer<SerialTransport> self(this);
  QCoro::Task<bool> starting = runOffThread(_portThread, [port] {
    clearSystemError();
    return sp_start_break(port) == SP_OK;
  });
  const bool started = co_await starting;
  if (!self || !started || _port != port) co_return;
  // A precise timer: a coarse one may fire a few per cent early and cut the break short.
  QTimer holding;
  holding.setSingleShot(true);
  holding.setTimerType(Qt::PreciseTimer);
  holding.start(kBreakLength);
  co_await holding;
  // Closed meanwhile: closing the port ends the break.
  if (!self || _port != port) co_return;
  QCoro::Task<bool> ending = runOffThread(_portThread, [port] {
    clearSystemError();
    return sp_end_break(port) == SP_OK;
  });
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
  if (!_port) return;
  sp_port* port = _port;
  runDetached(_portThread, [port, rts, on] {
    try {
      setLine(port, rts, on);
    } catch (const std::exception&) {
      // No notice: the line keeps its state, the record holds the wish.
    }
  });
}

QCoro::Task<> SerialTransport::close() {
  QCoro::Task<> teardown = _teardown(LinkState::idle, std::nullopt);
  co_await teardown;
}

QCoro::Task<> SerialTransport::_disposeLink() {
  QCoro::Task<> teardown = _teardown(LinkState::idle, std::nullopt);
  co_await teardown;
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

  if (_reader) {
    _reader->stop = true;
    QCoro::Task<> done = _readerDone.finished();
    co_await done;
    if (!self) co_return;
    _reader.reset();
    ++_readerGeneration;
  }

  if (sp_port* port = std::exchange(_port, nullptr)) {
    // Behind every write and line change already asked for.
    QCoro::Task<> closing = runOffThread(_portThread, [port] { closePort(port, true); });
    co_await closing;
    if (!self) co_return;
    emitNotice(kPortClosed);
  }
  if (!disposed()) setStatus(state, std::move(message));
}

}  // namespace quorl
