#pragma once
// One tab of the terminal: a connection record, at most one live transport, the terminal buffer
// with the output, the display and send settings, the quick commands and the input history.
//
// Received chunks are only queued when they arrive, each with the time the link handed it over;
// a 33 ms ticker feeds the queue to the buffer as one block per tick, each chunk keeping its own
// time (the tick paces drawing, not the rows' times), updates the activity lamps and the modem
// lines, and notifies observers (`changed()`) at most once per tick, so that a fast link does
// not redraw the output once per chunk. Whatever else enters the output (a send, a notice, a
// change of the display, a clear) takes what waits in the queue first, so the output stays in
// the order things happened. The ticker runs only while it has work: it stops by itself once
// everything has settled and nothing is left to poll (an open serial link keeps it reading the
// modem lines); received bytes, sends, notices and statuses start it again.
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "models/book_entry.h"
#include "models/json.h"
#include "models/session_config.h"
#include "models/view_settings.h"
#include "session/session_automation.h"
#include "session/session_recorder.h"
#include "session/terminal_buffer.h"
#include "transport/transport.h"

namespace quorl {

// The optional parts of a new session.
struct SessionOptions {
  bool autoConnect = false;
  DisplaySettings display;
  std::vector<Macro> macros;  // copied
  SendSettings send;
};

class SessionController : public QObject {
  Q_OBJECT

 public:
  using Capture = std::function<void(const QByteArray& chunk)>;
  // Makes the transport of one connection attempt; nullptr when the kind is not available.
  using TransportFactory = std::function<std::unique_ptr<BaseTransport>(const ConnectionConfig&)>;

  static constexpr int kTickMs = 33;
  // Received bytes waiting for the tick go to the output early once they reach this much.
  static constexpr qsizetype kInboxLimitBytes = 1024 * 1024;
  // A direction's lamp is lit while its last traffic is younger than this.
  static constexpr std::int64_t kActivityWindowUs = 160'000;
  static constexpr int kHistoryLimit = 200;  // lines

  SessionController(ConnectionConfig connection, std::string id, std::string title,
                    SessionOptions options = {}, QObject* parent = nullptr);
  ~SessionController() override;

  // ---- stored form ----
  Json toJson() const;
  // Raises FormatError for a value of the wrong JSON type (see SessionItem::fromJson).
  static std::unique_ptr<SessionController> fromJson(const Json& json);
  BookEntry toBookEntry(std::string entryId) const;
  static std::unique_ptr<SessionController> fromBookEntry(const BookEntry& entry, std::string id);

  // ---- stored properties ----
  const std::string& id() const { return _id; }
  const std::string& title() const { return _title; }
  void setTitle(std::string title);
  const ConnectionConfig& connection() const { return _connection; }
  void updateConnection(ConnectionConfig config);
  const DisplaySettings& display() const { return _display; }
  void setDisplay(DisplaySettings display);
  const SendSettings& sendSettings() const { return _sendSettings; }
  void setSendSettings(SendSettings settings);
  std::vector<Macro> macros() const { return _macros; }
  bool autoConnect() const { return _autoConnect; }
  void setAutoConnect(bool on);

  // ---- link ----
  QCoro::Task<> openLink();
  QCoro::Task<> closeLink();
  QCoro::Task<> toggleConnection();
  const LinkStatus& linkStatus() const { return _linkStatus; }
  bool canSend() const;
  QStringList peers() const;
  std::optional<ModemSignals> modemSignals() const { return _signals; }
  bool rxActive() const { return _rxActive; }
  bool txActive() const { return _txActive; }
  QCoro::Task<> sendBreak();
  void setRts(bool on);
  void setDtr(bool on);

  // ---- sending: each completes with the Russian error text, or none on success ----
  // `automatic`: an automatic answer, marked so in the output.
  QCoro::Task<std::optional<QString>> sendBytes(QByteArray bytes, bool echo = true,
                                                bool automatic = false);
  QCoro::Task<std::optional<QString>> sendInput(QString text);
  // One key's bytes in key-by-key mode: not a row of its own; shown (joined to the sent text
  // before it) only with the send settings' localEcho, as the device does not echo then.
  QCoro::Task<std::optional<QString>> sendKey(QByteArray bytes);
  QCoro::Task<std::optional<QString>> sendMacro(Macro macro);
  // Throws InputFormatError.
  ByteArray encodeInput(const QString& text) const;
  static ByteArray encodeMacro(const Macro& macro, ByteCodec codec);
  ByteCodec codec() const;

  // ---- input history ----
  // delta −1: older (arrow up), +1: newer (arrow down).
  std::optional<QString> historyStep(int delta);
  void resetHistoryCursor() { _historyCursor = -1; }
  const QStringList& inputHistory() const { return _inputHistory; }

  // ---- quick commands ----
  void addMacro(Macro macro);
  void replaceMacro(Macro macro);
  void removeMacro(const std::string& macroId);
  void reorderMacros(int from, int to);

  // ---- automation: repeating and sequence commands, automatic answers ----
  SessionAutomation& automation() { return _automation; }
  const SessionAutomation& automation() const { return _automation; }
  // The stored rules; assigning them re-arms the rules and lifts a pause.
  const AnswerSettings& answers() const { return _automation.answers(); }
  void setAnswers(AnswerSettings answers);

  // ---- output ----
  TerminalBuffer& buffer() { return _buffer; }
  const TerminalBuffer& buffer() const { return _buffer; }
  void clearOutput();
  std::string exportText() const;
  // While a capture is set, received chunks go to it instead of the output (the speed test).
  void beginCapture(Capture callback);
  void endCapture();
  bool capturing() const { return static_cast<bool>(_capture); }
  // ---- recording to a file ----
  // Records what the output is fed from now on (see SessionRecorder), appending to `path`; the
  // recording lives as long as the session, over reconnects, and is not stored.
  void startRecording(const QString& path);
  void stopRecording();
  SessionRecorder& recorder() { return _recorder; }
  const SessionRecorder& recorder() const { return _recorder; }
  // 1, 2, 3 … per session: the frame ids of the DAV builder.
  std::uint32_t nextFrameId() { return ++_frameCounter; }

  // Replaces how transports are made (a seam for tests); the default is createTransport.
  void setTransportFactory(TransportFactory factory) { _factory = std::move(factory); }
  bool tickerRunning() const { return _ticker.isActive(); }

  // Stops the ticker, disposes of the transport without waiting, and drops every observer.
  virtual void dispose();
  bool disposed() const { return _disposed; }

  // A view of traffic recorded earlier (RecordingSession): no link, nothing to send, not stored
  // in the workspace, not duplicated or written to the book.
  bool readOnly() const { return _readOnly; }

 Q_SIGNALS:
  // Something an observer shows has changed.
  void changed();
  // The display settings were replaced by different ones.
  void displayChanged();

 protected:
  // For the read-only kinds, once, from their constructor.
  void _setReadOnly() { _readOnly = true; }

 private:
  friend class SessionAutomation;
  using Clock = std::chrono::steady_clock;

  QCoro::Task<> _disposeTransport();
  void _subscribe(BaseTransport* transport);
  void _unsubscribe();
  void _onData(const QByteArray& chunk, RowTime arrived);
  void _onStatus(const LinkStatus& status);
  void _onNotice(const QString& text);
  void _startTicker();
  void _tick();
  bool _drainInbox();
  void _flushNow();
  void _remember(const QString& text);
  void _notify();
  void _addNotice(const std::string& text);
  // "Now" for the output and the recording alike: taken once per feed.
  RowTime _stamp();
  void _setMacros(std::vector<Macro> macros);
  void _publishUnavailable();

  std::string _id;
  std::string _title;
  ConnectionConfig _connection;
  DisplaySettings _display;
  SendSettings _sendSettings;
  std::vector<Macro> _macros;
  bool _autoConnect = false;
  // The time the buffer stamps while a feed is under way (see _stamp).
  std::optional<RowTime> _feedTime;
  TerminalBuffer _buffer;
  SessionRecorder _recorder;
  // Shared with the coroutines that await it, so that it outlives a replacement; deleted
  // (later, on the event loop) when the last holder lets go.
  std::shared_ptr<BaseTransport> _transport;
  std::vector<QMetaObject::Connection> _subscriptions;
  std::vector<QByteArray> _inbox;
  std::vector<RowTime> _inboxTimes;  // when each chunk of the inbox arrived
  qsizetype _inboxBytes = 0;
  QTimer _ticker;
  bool _outputChanged = false;
  Capture _capture;
  LinkStatus _linkStatus;
  std::optional<ModemSignals> _signals;
  std::optional<Clock::time_point> _lastRxAt;
  std::optional<Clock::time_point> _lastTxAt;
  bool _rxActive = false;
  bool _txActive = false;
  QStringList _inputHistory;
  int _historyCursor = -1;
  std::uint32_t _frameCounter = 0;
  TransportFactory _factory;
  bool _disposed = false;
  bool _readOnly = false;
  SessionAutomation _automation{*this};
  // A connect runs from its call until its transport's open() returns; a second one meanwhile
  // is ignored. A disconnect or dispose ends that window early.
  bool _connecting = false;
  std::uint64_t _linkGeneration = 0;
};

}  // namespace quorl
