/*
 * Holds one tab's link, output and stored settings together. Chunks from the transport wait in an
 * inbox until the ticker, or something that must be shown after them, drains them into the
 * terminal buffer and the recorder; the tick then tells listeners of the changes with a single
 * `changed()`. Code that puts its own rows into the output therefore drains the inbox first, or
 * the order would be wrong. The link operations are coroutines: after a wait they check that the
 * session still exists and, when connecting, that `_linkGeneration` is still theirs. The ticker
 * runs only while there is something to show or poll.
 */
#include "session/session_controller.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <span>
#include <utility>

#include "models/session_item.h"
#include "session/transport_factory.h"

namespace quorl {

namespace {

// A view without a copy: valid only while the array lives and is not changed.
std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

QByteArray toQByteArray(const ByteArray& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A listening server counts as open even without clients; `canSend` adds that check.
bool isOpen(LinkState state) {
  return state == LinkState::connected || state == LinkState::listening;
}

// Whether the ticker must keep reading the modem lines of the link: only an open serial link
// has them.
bool pollsModemLines(const LinkStatus& status, const BaseTransport* transport) {
  return isOpen(status.state) && transport && transport->isSerial();
}

// Closes a transport that the session let go of; the frame keeps it alive until the close is
// done, and the last holder's deleter removes it on the event loop.
QCoro::Task<> retire(std::shared_ptr<BaseTransport> transport) {
  co_await transport->dispose();
}

const QString kNoLink = QStringLiteral("Нет соединения");

// Holds a feed's time for the buffer's clock while the feed runs.
class FeedTime {
 public:
  // Not to be nested on the same slot: the end of the inner one would clear the time of the outer
  // one.
  FeedTime(std::optional<RowTime>& slot, RowTime time) : _slot(slot) { _slot = time; }
  ~FeedTime() { _slot.reset(); }
  FeedTime(const FeedTime&) = delete;
  FeedTime& operator=(const FeedTime&) = delete;

 private:
  std::optional<RowTime>& _slot;
};

}  // namespace

// The buffer's clock returns `_feedTime` while one is held, so rows the buffer stamps by itself
// get the same time as the matching record in the recorder; otherwise it reads the current time.
SessionController::SessionController(ConnectionConfig connection, std::string id, std::string title,
                                     SessionOptions options, QObject* parent)
    : QObject(parent),
      _id(std::move(id)),
      _title(std::move(title)),
      _connection(std::move(connection)),
      _display(options.display),
      _sendSettings(options.send),
      _macros(std::move(options.macros)),
      _autoConnect(options.autoConnect),
      _buffer(options.display, [this] { return _feedTime ? *_feedTime : rowTimeNow(); }),
      _factory(createTransport) {
  // Only set up here: the ticker starts with the first thing that needs it.
  _ticker.setInterval(kTickMs);
  QObject::connect(&_ticker, &QTimer::timeout, this, &SessionController::_tick);
  QObject::connect(&_recorder, &SessionRecorder::failed, this, [this](const QString& reason) {
    _addNotice((QStringLiteral("Запись в файл остановлена: ") + reason).toStdString());
    _startTicker();
  });
}

SessionController::~SessionController() { dispose(); }

// ---- stored form ----

Json SessionController::toJson() const {
  SessionItem item;
  item.id = _id;
  item.title = _title;
  item.connection = _connection;
  item.display = _display;
  item.send = _sendSettings;
  item.macros = _macros;
  item.autoConnect = _autoConnect;
  // The rules live in the automation, not in a field here, so they are read from it, and
  // `fromJson` sets them after the construction.
  item.answers = _automation.answers();
  return item.toJson();
}

std::unique_ptr<SessionController> SessionController::fromJson(const Json& json) {
  SessionItem item = SessionItem::fromJson(json);
  auto session = std::make_unique<SessionController>(
      std::move(item.connection), std::move(item.id), std::move(item.title),
      SessionOptions{item.autoConnect, item.display, std::move(item.macros), item.send});
  session->_automation.setAnswers(std::move(item.answers));
  return session;
}

BookEntry SessionController::toBookEntry(std::string entryId) const {
  BookEntry entry;
  entry.id = std::move(entryId);
  entry.name = _title;
  entry.note = "";
  entry.connection = _connection;
  entry.display = _display;
  entry.send = _sendSettings;
  entry.macros = _macros;
  entry.answers = _automation.answers();
  return entry;
}

// The tab gets its own id from the caller, so one entry can be opened more than once. Auto-connect
// is not part of an entry and starts switched off.
std::unique_ptr<SessionController> SessionController::fromBookEntry(const BookEntry& entry,
                                                                    std::string id) {
  auto session = std::make_unique<SessionController>(
      entry.connection, std::move(id), entry.name,
      SessionOptions{false, entry.display, entry.macros, entry.send});
  session->_automation.setAnswers(entry.answers);
  return session;
}

// ---- stored properties ----

void SessionController::setTitle(std::string title) {
  if (title == _title) return;
  _title = std::move(title);
  _notify();
}

void SessionController::updateConnection(ConnectionConfig config) {
  _connection = std::move(config);
  // A record of another kind than the live transport's waits for the next connect.
  if (_transport) updateTransportConfig(*_transport, _connection);
  _notify();
}

void SessionController::setDisplay(DisplaySettings display) {
  // Both comparisons need the old settings, so they come before the assignment.
  const bool different = !(display == _display);
  const bool newCodec = display.encoding != _display.encoding;
  _display = std::move(display);
  // After the assignment, because the automation encodes its patterns anew with `codec()`, which
  // reads `_display`.
  if (newCodec) _automation.codecChanged();
  if (different && !_disposed) Q_EMIT displayChanged();
  if (_drainInbox()) _outputChanged = true;  // the bytes that came before the change first
  const RowTime now = _stamp();
  // `setSettings` takes no time, so rows it stamps get theirs from the clock; this makes it the
  // time the recorder writes for the change.
  const FeedTime feeding(_feedTime, now);
  _buffer.setSettings(_display);
  if (different) _recorder.displaySettings(now, _display);
  _notify();
}

void SessionController::setAnswers(AnswerSettings answers) {
  _automation.setAnswers(std::move(answers));
  _notify();
}

void SessionController::setSendSettings(SendSettings settings) {
  _sendSettings = std::move(settings);
  _notify();
}

void SessionController::setAutoConnect(bool on) {
  if (on == _autoConnect) return;
  _autoConnect = on;
  _notify();
}

// ---- link ----

QCoro::Task<> SessionController::openLink() {
  // A live or pending link, or a connect still on its way to its transport's first status:
  // nothing to do. The second of two quick clicks ends here.
  if (_disposed || _readOnly || _connecting || canClose(_linkStatus.state)) co_return;
  // Set before the first wait: until the transport reports a status, this flag alone turns a
  // second call away.
  _connecting = true;
  // `closeLink` and `dispose` raise the number too, which is how this attempt learns after the
  // wait that it is no longer wanted.
  const std::uint64_t generation = ++_linkGeneration;
  QPointer<SessionController> self(this);

  // Awaited, so that the old transport is done before a new one is made, perhaps for the same
  // port.
  co_await _disposeTransport();
  // Leaves `_connecting` alone: whoever raised the generation has already set it as it should be.
  if (!self || _disposed || generation != _linkGeneration) co_return;

  std::unique_ptr<BaseTransport> made = _factory ? _factory(_connection) : nullptr;
  if (!made) {
    _connecting = false;
    _publishUnavailable();
    co_return;
  }
  // The last holder may let go inside one of the transport's own signals, so the deleter leaves
  // the deletion to the event loop. The local pointer keeps the transport alive through `open()`
  // even if the session drops it meanwhile.
  std::shared_ptr<BaseTransport> transport(made.release(),
                                           [](BaseTransport* t) { t->deleteLater(); });
  _transport = transport;
  // Before `open()`, so that its first status is not missed.
  _subscribe(transport.get());
  _startTicker();

  co_await transport->open();
  if (!self) co_return;
  // If another connect has begun since, the flag is now that one's and must stay.
  if (generation == _linkGeneration) _connecting = false;
}

QCoro::Task<> SessionController::closeLink() {
  if (_disposed) co_return;
  ++_linkGeneration;  // a connect still under way stops before it makes a transport
  _connecting = false;
  QPointer<SessionController> self(this);
  // The local copy keeps the transport alive during the wait. `_transport` itself is kept after
  // the close; the next `openLink` disposes of it.
  if (std::shared_ptr<BaseTransport> transport = _transport) {
    co_await transport->close();
    if (!self || _disposed) co_return;
  }
  // Must come before the ticker stops, or the last bytes would stay in the inbox. With no tick to
  // follow, the lamps and modem lines are cleared by hand as well.
  _flushNow();
  _ticker.stop();
  _rxActive = false;
  _txActive = false;
  _signals.reset();
  _notify();
}

QCoro::Task<> SessionController::toggleConnection() {
  // Also true for a link that is still being made, so a click then cancels it.
  if (canClose(_linkStatus.state)) {
    co_await closeLink();
  } else {
    co_await openLink();
  }
}

bool SessionController::canSend() const {
  if (_readOnly || !isOpen(_linkStatus.state)) return false;
  // A server that listens without clients has nobody to send to.
  if (_connection.as<TcpServerConfig>() && _linkStatus.peerCount == 0) return false;
  return true;
}

QStringList SessionController::peers() const {
  return _transport ? _transport->peers() : QStringList{};
}

QCoro::Task<> SessionController::sendBreak() {
  std::shared_ptr<BaseTransport> transport = _transport;
  if (!transport || !transport->isSerial()) co_return;
  co_await transport->sendBreak();
}

void SessionController::setRts(bool on) {
  // Acts on the live line and also goes into the stored settings, so the next connect starts with
  // the same state. `copyWith` is given this one change only.
  if (_transport && _transport->isSerial()) _transport->setRts(on);
  if (const auto* serial = _connection.as<SerialConfig>()) {
    SerialConfig::Changes changes;
    changes.rts = on;
    _connection = serial->copyWith(changes);
  }
  _notify();
}

void SessionController::setDtr(bool on) {
  if (_transport && _transport->isSerial()) _transport->setDtr(on);
  if (const auto* serial = _connection.as<SerialConfig>()) {
    SerialConfig::Changes changes;
    changes.dtr = on;
    _connection = serial->copyWith(changes);
  }
  _notify();
}

// ---- sending ----

QCoro::Task<std::optional<QString>> SessionController::sendBytes(QByteArray bytes, bool echo,
                                                                 bool automatic) {
  // Having no link is told by the result alone, without a notice in the output.
  if (_disposed || !_transport || !isOpen(_linkStatus.state)) co_return kNoLink;
  // Holds the transport during the send, even if the session lets go of it meanwhile.
  std::shared_ptr<BaseTransport> transport = _transport;
  QPointer<SessionController> self(this);

  std::optional<QString> failure;
  try {
    co_await transport->send(bytes);
  } catch (const TransportStateError& e) {
    failure = e.text();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // `self` is asked first: if the session is gone, reading `_disposed` would touch freed memory.
  // The result is a local and can still be returned.
  if (!self || _disposed) co_return failure;

  // Shown only after the transport has taken the bytes, so a failed send leaves a notice and no
  // sent row.
  if (!failure && echo) {
    try {
      // What arrived before the send is shown before it; the send then closes the open row.
      if (_drainInbox()) _outputChanged = true;
      // One stamp for the buffer and the recorder, so that the recording carries the time shown.
      const RowTime now = _stamp();
      _buffer.feed(RowKind::tx, spanOf(bytes), now, true, automatic);
      _recorder.sent(now, bytes, true);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
  }
  if (failure) {
    _addNotice((QStringLiteral("Ошибка отправки: ") + *failure).toStdString());
    _notify();
    co_return failure;
  }
  // Lights the send lamp, which the tick puts out again. Failed sends do not get here.
  _lastTxAt = Clock::now();
  _outputChanged = true;
  _startTicker();
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SessionController::sendInput(QString text) {
  ByteArray bytes;
  try {
    bytes = encodeInput(text);
  } catch (const InputFormatError& e) {
    co_return QString::fromStdString(e.message());  // whole, even past a NUL it quotes
  }
  // Nothing to send is not an error here, unlike in `sendMacro`, where an empty command is
  // reported.
  if (bytes.empty()) co_return std::nullopt;
  // Recorded before the send, so that it stays in the history when the send fails.
  if (!text.trimmed().isEmpty()) _remember(text);
  co_return co_await sendBytes(toQByteArray(bytes), true);
}

QCoro::Task<std::optional<QString>> SessionController::sendKey(QByteArray bytes) {
  QPointer<SessionController> self(this);
  // Sent without echo because the echo below differs: keys go on in the open row, while the echo
  // of `sendBytes` closes it, which would give each key a row of its own.
  const std::optional<QString> failure = co_await sendBytes(bytes, false);
  if (!self || _disposed || failure || !_sendSettings.localEcho) co_return failure;
  if (_drainInbox()) _outputChanged = true;  // what arrived before the keys is shown before them
  const RowTime now = _stamp();
  _buffer.feed(RowKind::tx, spanOf(bytes), now, false);
  _recorder.sent(now, bytes, false);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SessionController::sendMacro(Macro macro) {
  ByteArray bytes;
  try {
    bytes = encodeMacro(macro, codec());
  } catch (const InputFormatError& e) {
    co_return QString::fromStdString(e.message());  // whole, even past a NUL it quotes
  }
  if (bytes.empty()) {
    co_return QStringLiteral("Команда «") + QString::fromStdString(macro.name) +
        QStringLiteral("» пуста");
  }
  co_return co_await sendBytes(toQByteArray(bytes), true);
}

// Throws `InputFormatError` on input it cannot parse; the caller turns that into text. The line
// ending applies to text only, hex input goes out exactly as typed.
ByteArray SessionController::encodeInput(const QString& text) const {
  const std::string utf8 = text.toStdString();
  if (_sendSettings.mode == SendMode::hex) return Bytes::parseHexInput(utf8);
  return Bytes::encodeText(utf8, codec(), lineEndingBytes(_sendSettings.lineEnding),
                           _sendSettings.expandEscapes);
}

// Takes the codec as an argument because it works without a session; the automation uses it for
// its repeats and its send steps.
ByteArray SessionController::encodeMacro(const Macro& macro, ByteCodec codec) {
  if (macro.mode == SendMode::hex) return Bytes::parseHexInput(macro.payload);
  return Bytes::encodeText(macro.payload, codec, macro.ending(), true);
}

// Follows the display encoding, so text is sent in the encoding the output is read in.
ByteCodec SessionController::codec() const { return byteCodecFor(_display.encoding); }

// ---- input history ----

void SessionController::_remember(const QString& text) {
  const qsizetype heldBefore = _inputHistory.size();
  // A repeated text moves to the end instead of being held twice. In a full history that keeps the
  // size and nothing is lost, while a new text pushes out the oldest.
  _inputHistory.removeOne(text);
  _inputHistory.append(text);
  if (heldBefore >= kHistoryLimit && _inputHistory.size() > kHistoryLimit) {
    _inputHistory.removeFirst();
  }
  // -1 means that the history is not being browsed, so the next step back begins at the newest
  // text.
  _historyCursor = -1;
}

// A negative step goes to older texts. With {a, b, c}, two steps of -1 give c and then b, and two
// of +1 give c and then none, which leaves the history. Stepping back past the oldest text stays
// on it.
std::optional<QString> SessionController::historyStep(int delta) {
  if (_inputHistory.isEmpty()) return std::nullopt;
  const int count = static_cast<int>(_inputHistory.size());
  if (_historyCursor == -1) {
    _historyCursor = delta < 0 ? count - 1 : -1;
  } else {
    _historyCursor += delta;
  }
  if (_historyCursor < 0) {
    _historyCursor = 0;
    return _inputHistory.first();
  }
  if (_historyCursor >= count) {
    _historyCursor = -1;
    return std::nullopt;
  }
  return _inputHistory.at(_historyCursor);
}

// ---- quick commands ----

void SessionController::_setMacros(std::vector<Macro> macros) {
  _macros = std::move(macros);
  _notify();
}

void SessionController::addMacro(Macro macro) {
  std::vector<Macro> next = _macros;
  next.push_back(std::move(macro));
  _setMacros(std::move(next));
}

void SessionController::replaceMacro(Macro macro) {
  std::vector<Macro> next = _macros;
  const auto it = std::find_if(next.begin(), next.end(),
                               [&](const Macro& m) { return m.id == macro.id; });
  // An unknown id changes nothing and tells nobody.
  if (it == next.end()) return;
  *it = std::move(macro);
  _setMacros(std::move(next));
}

// A run of the command goes on: the automation works on its own copy.
void SessionController::removeMacro(const std::string& macroId) {
  std::vector<Macro> next = _macros;
  std::erase_if(next, [&](const Macro& m) { return m.id == macroId; });
  _setMacros(std::move(next));
}

void SessionController::reorderMacros(int from, int to) {
  if (from < 0 || from >= static_cast<int>(_macros.size())) return;
  std::vector<Macro> next = _macros;
  Macro moved = std::move(next[static_cast<std::size_t>(from)]);
  next.erase(next.begin() + from);
  // `to` is the place after the removal: moving A in {A, B, C, D} from 0 to 2 leaves {B, C, D} and
  // then gives {B, C, A, D}. A target outside the list is moved to its nearest end.
  to = std::clamp(to, 0, static_cast<int>(next.size()));
  next.insert(next.begin() + to, std::move(moved));
  _setMacros(std::move(next));
}

// ---- output ----

void SessionController::clearOutput() {
  _drainInbox();  // what arrived before the clear goes with it
  const RowTime now = _stamp();
  _buffer.clear();
  _recorder.cleared(now);
  // The `_notify` below tells of the change already, so the next tick need not do it again.
  _outputChanged = false;
  _notify();
}

std::string SessionController::exportText() const {
  return _buffer.exportText(_display.showTimestamps);
}

void SessionController::beginCapture(Capture callback) {
  _drainInbox();  // what arrived before the capture is shown
  // From here on `_onData` hands the chunks to the callback alone: they reach neither the output,
  // the recorder nor the automation until `endCapture`.
  _capture = std::move(callback);
  _addNotice("Вывод заморожен: идёт замер скорости");
  _startTicker();
  _notify();
}

void SessionController::endCapture() {
  // Without a capture there is nothing to end, so a second call leaves no second notice.
  if (!_capture) return;
  _capture = nullptr;
  if (_disposed) return;
  _addNotice("Вывод возобновлён");
  _startTicker();
  _notify();
}

void SessionController::dispose() {
  if (_disposed) return;
  // Set first: `_notify` and `_startTicker` ask for it, so nothing called below can signal or
  // start the ticker again.
  _disposed = true;
  ++_linkGeneration;
  _connecting = false;
  _ticker.stop();
  _automation.dispose();
  // Before the transport is retired, so that what it reports while closing no longer reaches this
  // session.
  _unsubscribe();
  // Not awaited: the coroutine holds the transport by itself and can finish after this session is
  // gone.
  if (std::shared_ptr<BaseTransport> transport = std::move(_transport)) retire(std::move(transport));
  _capture = nullptr;
  _recorder.stop();
  QObject::disconnect(this, &SessionController::changed, nullptr, nullptr);
  QObject::disconnect(this, &SessionController::displayChanged, nullptr, nullptr);
}

// ---- the road of received bytes ----

QCoro::Task<> SessionController::_disposeTransport() {
  _unsubscribe();  // first, so that the old link's closing notices are not shown
  // Moved out before the wait, so that a send during it finds no transport and is refused instead
  // of using one that is closing.
  std::shared_ptr<BaseTransport> old = std::move(_transport);
  if (old) co_await old->dispose();
}

void SessionController::_subscribe(BaseTransport* transport) {
  _subscriptions.push_back(
      QObject::connect(transport, &BaseTransport::data, this, &SessionController::_onData));
  _subscriptions.push_back(
      QObject::connect(transport, &BaseTransport::status, this, &SessionController::_onStatus));
  _subscriptions.push_back(
      QObject::connect(transport, &BaseTransport::notice, this, &SessionController::_onNotice));
}

void SessionController::_unsubscribe() {
  for (const auto& subscription : _subscriptions) QObject::disconnect(subscription);
  _subscriptions.clear();
}

void SessionController::_onData(const QByteArray& chunk, RowTime arrived) {
  _lastRxAt = Clock::now();
  if (_capture) {
    _capture(chunk);
  } else {
    // The two lists run in parallel, entry i of one belonging to entry i of the other, and
    // `_inboxBytes` is their total. `_drainInbox` empties all three together.
    _inbox.push_back(chunk);
    _inboxTimes.push_back(arrived);
    _inboxBytes += chunk.size();
    // After the chunk is in the inbox: an answer or a next step drains the inbox before it sends,
    // so the chunk that caused it is shown before it.
    if (_automation.listening()) _automation.received(chunk);
    // A flood can hold the ticker back for a while; the output takes what piled up once it
    // passes the bound, and the tick then only tells the listeners.
    if (_inboxBytes >= kInboxLimitBytes && _drainInbox()) _outputChanged = true;
  }
  _startTicker();
}

void SessionController::_onStatus(const LinkStatus& status) {
  // Stored first, because `canSend` reads it. The automation is told whether sending is possible,
  // not just whether the link is open.
  _linkStatus = status;
  _automation.linkChanged(canSend());
  if (isOpen(status.state)) _startTicker();
  if (status.state == LinkState::idle || status.state == LinkState::error) _signals.reset();
  _notify();
}

void SessionController::_onNotice(const QString& text) {
  _addNotice(text.toStdString());
  _startTicker();
}

void SessionController::_publishUnavailable() {
  const QString text = unavailableKindText(_connection.kind());
  // No transport exists that could report a status, so the error state is set here, with no peers.
  _linkStatus = LinkStatus{LinkState::error, text, 0};
  _signals.reset();
  _addNotice(text.toStdString());
  _startTicker();
  _notify();
}

void SessionController::_startTicker() {
  // Starting an active QTimer begins its interval anew, so without the check, chunks that come
  // faster than the interval would keep putting the tick off.
  if (!_disposed && !_ticker.isActive()) _ticker.start();
}

// Gathers what happened since the last tick and signals at most once. It stops the ticker only on
// a turn that changed nothing, so a change is followed by at least one more look.
void SessionController::_tick() {
  if (_disposed) return;
  bool changed = _drainInbox();

  const Clock::time_point now = Clock::now();
  const auto litSince = [now](const std::optional<Clock::time_point>& at) {
    return at && std::chrono::duration_cast<std::chrono::microseconds>(now - *at).count() <
                     kActivityWindowUs;
  };
  const bool rx = litSince(_lastRxAt);
  const bool tx = litSince(_lastTxAt);
  // Only a lamp that goes on or off counts as a change; steady traffic does not signal through the
  // lamps.
  if (rx != _rxActive || tx != _txActive) {
    _rxActive = rx;
    _txActive = tx;
    changed = true;
  }

  // Without a transport this is empty, which also clears the lines left from the last link.
  const std::optional<ModemSignals> lines =
      _transport ? _transport->modemSignals() : std::optional<ModemSignals>{};
  if (lines != _signals) {
    _signals = lines;
    changed = true;
  }

  if (_outputChanged) {
    _outputChanged = false;
    changed = true;
  }

  if (changed) {
    _notify();
  } else if (_inbox.empty() && !_rxActive && !_txActive && !pollsModemLines(_linkStatus, _transport.get())) {
    // Lit lamps keep it running too, so that they go dark once their traffic is old. An open
    // link without modem lines (TCP) gives it nothing to do until bytes or a status arrive, and
    // those start it again.
    _ticker.stop();
  }
}

// Returns whether anything was moved, and signals nothing itself: the caller sets `_outputChanged`
// or notifies.
bool SessionController::_drainInbox() {
  if (_inbox.empty()) return false;
  // The tick's chunks go in as one block, without joining them into a copy, each stamped with
  // its arrival.
  std::vector<TerminalBuffer::TimedPiece> pieces;
  pieces.reserve(_inbox.size());
  for (std::size_t i = 0; i < _inbox.size(); ++i) {
    // The pieces only point into `_inbox`, so it must not be cleared or changed until the buffer
    // has taken them.
    pieces.push_back({spanOf(_inbox[i]), _inboxTimes[i]});
    _recorder.received(_inboxTimes[i], _inbox[i]);
  }
  _buffer.feedTimed(RowKind::rx, pieces);
  _inbox.clear();
  _inboxTimes.clear();
  _inboxBytes = 0;
  return true;
}

void SessionController::_flushNow() {
  if (_drainInbox()) _notify();
}

RowTime SessionController::_stamp() { return rowTimeNow(); }

void SessionController::_addNotice(const std::string& text) {
  _drainInbox();  // the bytes that arrived before it are shown before it
  const RowTime now = _stamp();
  // `addNotice` takes no time; the buffer asks its clock and so gets the stamp that the recorder
  // writes for the same notice.
  const FeedTime feeding(_feedTime, now);
  _buffer.addNotice(text);
  _recorder.notice(now, text);
  // Only marks the change: the caller must start the ticker or notify, or the notice waits for the
  // next tick.
  _outputChanged = true;
}

// ---- recording ----

void SessionController::startRecording(const QString& path) {
  if (_disposed || _readOnly) return;
  // The recording begins with the display settings of the moment; `setDisplay` adds the later
  // changes.
  _recorder.start(path, _stamp(), _display);
}

void SessionController::stopRecording() { _recorder.stop(); }

void SessionController::_notify() {
  // The last gate: after `dispose` no `changed()` goes out, whatever calls this.
  if (!_disposed) Q_EMIT changed();
}

}  // namespace quorl
