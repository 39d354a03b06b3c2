#pragma once
// One COM port: opening and line settings, received bytes, writes, the RTS and DTR lines, break,
// and the four modem status lines. The port is opened through libserialport, or through our own
// termios layer where the library refuses a terminal that exists (serial_device.h).
//
// With "autoReconnect" on, a port that goes away (the device was pulled out: a read reports the
// hang-up) is waited for: its name is looked at every 500 ms, and once it leads to a device again
// the port is reopened with the same settings. An open that fails at the start waits the same way.
//
// Threads. The transport lives on the event loop. Two threads of its own serve the port:
//  - the port thread runs every call that may block, one after another in the order asked:
//    opening and configuring, writes (up to 2000 ms each), break, line changes, closing;
//  - the reader thread waits on the library's receive event, a short time-out per wait so that a
//    stop request is seen at once, and hands each chunk to the event loop by a queued call, so
//    chunks arrive in order. A device of the termios layer is read on the event loop instead,
//    when a socket notifier says bytes are waiting.
// Nothing on the event loop waits for either; a close first stops the reader and then closes the
// port behind every write already asked for.
#include <QByteArray>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/off_thread.h"
#include "models/session_config.h"
#include "transport/serial_device.h"
#include "transport/transport.h"

class QSocketNotifier;

namespace quorl {

class SerialTransport : public BaseTransport {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};     // one blocking write
  static constexpr std::chrono::milliseconds kBreakLength{250};       // break condition held
  static constexpr std::chrono::milliseconds kSignalPollPeriod{250};  // modem-line sampling
  static constexpr std::chrono::milliseconds kReadWaitSlice{50};      // one wait of the reader
  static constexpr std::chrono::milliseconds kPortWaitPeriod{500};     // looking for a gone port
  // Most bytes asked to be written and not yet written; a send beyond it fails at once.
  static constexpr qint64 kWriteQueueLimitBytes = 1024 * 1024;

  explicit SerialTransport(SerialConfig config, QObject* parent = nullptr);
  ~SerialTransport() override;

  const SerialConfig& config() const { return _config; }
  // Stores the record; while the port is open its line settings are applied at once.
  void setConfig(SerialConfig config);

  QCoro::Task<> open() override;
  QCoro::Task<> close() override;
  // Throws `TransportStateError`: "Порт не открыт"; the write queue's bound overrun; a write
  // that ran out of time before every byte went out; or the library's text of a failed write.
  QCoro::Task<qint64> send(QByteArray bytes) override;

  bool isSerial() const override { return true; }
  // The last sampled modem lines; none while closed and before the first sample.
  std::optional<ModemSignals> modemSignals() const override { return _signals; }
  // Holds the break condition for 250 ms, then notices "Отправлен BREAK"; nothing when closed.
  QCoro::Task<> sendBreak() override;
  void setRts(bool on) override;
  void setDtr(bool on) override;

  bool isOpen() const { return _device != nullptr; }
  // True while a gone port is waited for.
  bool waitingForPort() const { return _waitTimer.isActive(); }

  // The text shown for a failure: the library's message, or the failure's own text form.
  static QString _describe(const std::exception& error);

  // Test seam: a shorter write time-out, so that a stalled line need not take 2 s.
  void setWriteTimeoutForTesting(std::chrono::milliseconds timeout) { _writeTimeout = timeout; }

  struct OpenedPort;  // what an open on the port thread hands back

 protected:
  QCoro::Task<> _disposeLink() override;

 private:
  struct ReaderControl;
  struct TeardownLatch;

  // Opens on the port thread and takes the port, or waits for it (autoReconnect) or ends in
  // error; yields whether the port opened.
  QCoro::Task<bool> _openAttempt();
  void _adopt(SerialDevice* device);
  void _startReader();
  void _startWaiting(const QString& reason);
  void _lookForPort();
  QCoro::Task<> _dropAndWait(QString text);
  void _handleReadError(quint64 generation, const QString& text);
  void _pollSignals();
  void _changeLine(bool rts, bool on);
  QCoro::Task<> _teardown(LinkState state, std::optional<QString> message);
  QCoro::Task<> _teardownOnce(LinkState state, std::optional<QString> message);

  SerialConfig _config;
  SerialDevice* _device = nullptr;     // the open port, or none; deleted on the port thread
  bool _opening = false;               // an open is under way on the port thread
  bool _dropping = false;              // a gone port is being closed before it is waited for
  QString _waitReason;                 // why the port is waited for, as last shown
  QTimer _waitTimer;                   // looks for a gone port while it is waited for
  std::unique_ptr<QSocketNotifier> _readNotifier;  // received bytes of a termios device
  std::atomic<quint64> _attempt{0};    // number of the latest open; a close makes older ones stale
  std::shared_ptr<ReaderControl> _reader;  // the running reader, or none
  OffThreadRun _readerDone;
  quint64 _readerGeneration = 0;       // chunks of a forgotten reader are dropped
  OwnerMailbox* _readerMailbox = new OwnerMailbox(this);  // what the reader hands back
  QTimer _signalTimer;
  std::optional<ModemSignals> _signals;
  std::shared_ptr<TeardownLatch> _teardownInProgress;
  std::chrono::milliseconds _writeTimeout = kWriteTimeout;
  qint64 _queuedWriteBytes = 0;  // asked to be written, not yet done
  WorkerThread _portThread;   // one thread: every blocking call on the port, in order
  WorkerThread _readerThread;  // one thread: the background reader
};

}  // namespace quorl
