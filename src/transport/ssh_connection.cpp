#include "transport/ssh_connection.h"

#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <libssh/callbacks.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "transport/ssh_forward.h"
#include "transport/ssh_user_files.h"
#include "transport/transport.h"

namespace quorl {

namespace {

// Results of `_repeat` beside libssh's own codes.
constexpr int kAborted = -1001;
constexpr int kTimedOut = -1002;

// A poll that brought less than this for the forwards emptied the socket, most likely: a reply
// came whole. Polling again would only cost a system call.
constexpr qsizetype kSmallArrivalBytes = 1024;

// How often waiting steps try again when nothing arrives (and no deadline is nearer).
constexpr qint64 kRetryTickMs = 200;

// What libssh reports when the gateway ended the connection in order.
bool endedByGateway(const QString& error) {
  return error.startsWith(QLatin1String("Socket error: disconnected")) ||
         error.startsWith(QLatin1String("Received SSH_MSG_DISCONNECT"));
}

QString timeoutText() { return QStringLiteral("шлюз не ответил за 15 с"); }

// A gateway's question that asks for the account's password ("Password: ", "Пароль: ").
bool asksForPassword(const QString& prompt) {
  return prompt.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
         prompt.contains(QStringLiteral("пароль"), Qt::CaseInsensitive);
}

// Overwrites a secret before its memory is let go.
void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

SshFailure sessionFailure(ssh_session session, SshFailure::Kind fallback) {
  const QString error = QString::fromUtf8(ssh_get_error(session));
  if (error.startsWith(QLatin1String("Socket error"))) {
    return SshFailure{SshFailure::Kind::socket, error};
  }
  return SshFailure{fallback, error};
}

QString keyFingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t hashLength = 0;
  QString fingerprint;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == SSH_OK) {
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    if (text != nullptr) fingerprint = QString::fromLatin1(text);
    ssh_string_free_char(text);
    ssh_clean_pubkey_hash(&hash);
  }
  return fingerprint;
}

}  // namespace

// How much the serving thread handed over for one forward, and how much of it the event loop
// has handed on. Told without a command: the thread reads `consumed` when it needs room, and only
// a thread that ran out of room (and said so in `waiting`) is woken, once half the bound is free
// again, not for every chunk handed on.
struct SshForwardProgress {
  std::atomic<qint64> handed{0};
  std::atomic<qint64> consumed{0};
  std::atomic<bool> waiting{false};
};

// What the serving thread reports to the event loop.
struct SshServerEvent {
  enum class Kind { data, written, remoteEnd, failed, opened, ended };
  SshServerEvent(Kind kind, int id, std::optional<SshFailure> failure = std::nullopt)
      : kind(kind), id(id), failure(std::move(failure)) {}
  SshServerEvent(Kind kind, int id, QByteArray bytes, RowTime arrived, qint64 count)
      : kind(kind), id(id), bytes(std::move(bytes)), arrived(arrived), count(count) {}
  Kind kind = Kind::data;
  int id = 0;
  QByteArray bytes;
  RowTime arrived{};
  qint64 count = 0;  // written: bytes the channel took; data: bytes libssh holds beyond them
  std::optional<SshFailure> failure;
  bool byGateway = false;
};

// The thread that owns a session once it serves: every libssh call for it happens here, the
// final free included. Commands come in through a queue guarded by `_mutex` (with an eventfd to
// wake the thread's poll); events go out through another, taken on the event loop.
class SshServer {
 public:
  explicit SshServer(ssh_session session) : _session(session) {
    _wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    _notifyFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~SshServer() {
    stop();
    if (_wakeFd >= 0) ::close(_wakeFd);
    if (_notifyFd >= 0) ::close(_notifyFd);
  }
  // Readable when events wait for the event loop; `takeEvents` clears it.
  int notifyFd() const { return _notifyFd; }
  bool start() {
    if (_wakeFd < 0 || _notifyFd < 0) return false;
    // The thread's start orders everything the event loop did with the session before it.
    _thread = std::thread([this] { _run(); });
    return true;
  }
  // Ends the thread, which disconnects and frees the session. Idempotent.
  void stop() {
    if (!_thread.joinable()) return;
    post(Command(Command::Kind::stop));
    _thread.join();
  }
  // Lets the thread look again at what it waits for (room in a forward).
  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(_wakeFd, &one, sizeof one);
  }

  struct Command {
    enum class Kind { open, write, close, stop };
    Command(Kind kind, int id = 0, QByteArray bytes = {}, qint64 count = 0)
        : kind(kind), id(id), bytes(std::move(bytes)), count(count) {}
    Kind kind;
    int id = 0;
    QByteArray bytes;  // open: the target host; write: the bytes
    qint64 count = 0;  // open: the target port
    std::shared_ptr<SshForwardProgress> progress;  // open: shared with the forward's side
  };
  void post(Command command) {
    std::vector<Command> commands;
    commands.push_back(std::move(command));
    post(std::move(commands));
  }
  void post(std::vector<Command> commands) {
    {
      std::lock_guard lock(_mutex);
      for (Command& command : commands) _commands.push_back(std::move(command));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(_wakeFd, &one, sizeof one);
  }
  std::vector<SshServerEvent> takeEvents() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(_notifyFd, &count, sizeof count);
    std::lock_guard lock(_mutex);
    _eventsAnnounced = false;
    return std::exchange(_events, {});
  }

 private:
  struct Channel {
    SshServer* server = nullptr;
    int id = 0;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    QByteArray host;
    int port = 0;
    bool opening = true;
    QDeadlineTimer deadline;
    QByteArray outbox;
    qsizetype outboxOffset = 0;
    std::shared_ptr<SshForwardProgress> progress;  // `handed` is written here only
    qint64 held = 0;      // declined: libssh keeps it in the channel's buffer
    bool remoteEnded = false;
    bool endPosted = false;
  };

  // Largest piece handed to libssh at once; it splits further by the channel's packet size.
  static constexpr qsizetype kMaxWriteChunkBytes = 64 * 1024;
  // Largest piece taken back from libssh at once after holding back.
  static constexpr qint64 kMaxTakeChunkBytes = 64 * 1024;
  // Polls gathered into one report to the event loop, and the most they gather.
  static constexpr int kMaxPollsPerBatch = 64;
  static constexpr qint64 kBatchBytes = 256 * 1024;
  // Written bytes not yet told to the event loop that make it worth telling now.
  static constexpr qint64 kQuietWrittenBytes = SshForward::kOutboxLimitBytes / 4;
  // How long such news wait for a reply to go along with.
  static constexpr int kQuietWaitMs = 5;
  // How long the thread polls without sleeping after it told the event loop of received bytes.
  static constexpr std::chrono::microseconds kLookAfterTelling{200};

  void _run() {
    ssh_event event = ssh_event_new();
    if (event == nullptr || ssh_event_add_session(event, _session) != SSH_OK ||
        ssh_event_add_fd(event, _wakeFd, POLLIN, &SshServer::_onWake, this) != SSH_OK) {
      _emit({SshServerEvent::Kind::ended, 0,
             SshFailure{SshFailure::Kind::protocol, QStringLiteral("libssh не запустился")}});
      _flushEvents();
      _waitForStop();
    } else {
      for (;;) {
        if (!_runCommands()) break;
        _serviceChannels();
        if (_ended) {
          _flushEvents();
          _waitForStop();
          break;
        }
        const auto now = std::chrono::steady_clock::now();
        // The event loop's answer to what it was just told (the next request of a round trip)
        // most often comes within microseconds: the thread looks for it a moment before it
        // sleeps, which saves the loop the time it takes to wake a sleeping thread.
        if (_flushEvents()) _lookUntil = now + kLookAfterTelling;
        _handedDuringPoll = 0;
        // libssh's own calls above may have polled the wake-up eventfd (it is in the session's
        // poll context) and so taken a wake-up that was meant for commands queued meanwhile:
        // the queue itself says whether the thread may sleep.
        const bool busy = _askForRoom() || _commandsWaiting() || now < _lookUntil;
        int rc = ssh_event_dopoll(event, busy ? 0 : _pollTimeoutMs());
        // While a flood comes in, a few more polls gather it into larger pieces before the
        // event loop hears of it; a small arrival most likely emptied the socket.
        for (int i = 0; i < kMaxPollsPerBatch && rc != SSH_ERROR && !_hasEnded() &&
                        _handedDuringPoll >= kSmallArrivalBytes && _handedDuringPoll < kBatchBytes;
             ++i) {
          const qint64 before = _handedDuringPoll;
          rc = ssh_event_dopoll(event, 0);
          if (_handedDuringPoll == before) break;
        }
        if (rc == SSH_ERROR || _hasEnded()) {
          _noteEnd();
        } else if (_quietWaiting && _pending.empty() && std::chrono::steady_clock::now() >= _quietDue) {
          _announceQuiet();
        }
      }
      ssh_event_remove_fd(event, _wakeFd);
      ssh_event_remove_session(event, _session);
    }
    if (event != nullptr) ssh_event_free(event);
    for (auto& [id, channel] : _channels) _freeChannel(*channel);
    _channels.clear();
    ssh_disconnect(_session);
    ssh_free(_session);
    _session = nullptr;
  }

  bool _hasEnded() const { return (ssh_get_status(_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0; }

  void _noteEnd() {
    if (_ended) return;
    _ended = true;
    const QString error = QString::fromUtf8(ssh_get_error(_session));
    SshServerEvent event{SshServerEvent::Kind::ended, 0};
    event.byGateway = endedByGateway(error);
    event.failure = SshFailure{error.startsWith(QLatin1String("Socket error")) ? SshFailure::Kind::socket
                                                                                : SshFailure::Kind::protocol,
                               error};
    _emit(std::move(event));
  }

  // After the end was told, the thread only waits to be stopped.
  void _waitForStop() {
    for (;;) {
      {
        std::lock_guard lock(_mutex);
        for (const Command& command : _commands) {
          if (command.kind == Command::Kind::stop) return;
        }
        _commands.clear();
      }
      pollfd wake{_wakeFd, POLLIN, 0};
      ::poll(&wake, 1, -1);
      _drainWake();
    }
  }

  bool _commandsWaiting() {
    std::lock_guard lock(_mutex);
    return !_commands.empty();
  }

  int _pollTimeoutMs() const {
    // Openings are retried now and then, so that a time-out is seen when it falls due.
    int timeout = -1;
    for (const auto& [id, channel] : _channels) {
      if (channel->opening) {
        timeout = int(std::clamp<qint64>(channel->deadline.remainingTime(), 0, 200));
        break;
      }
    }
    if (_quietWaiting) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(_quietDue - std::chrono::steady_clock::now());
      const int due = int(std::clamp<qint64>(left.count(), 0, kQuietWaitMs));
      if (timeout < 0 || timeout > due) timeout = due;
    }
    return timeout;
  }

  static int _onWake(socket_t, int, void* self) {
    static_cast<SshServer*>(self)->_drainWake();
    return 0;
  }
  void _drainWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(_wakeFd, &count, sizeof count);
  }

  // False on the stop.
  bool _runCommands() {
    std::deque<Command> commands;
    {
      std::lock_guard lock(_mutex);
      commands.swap(_commands);
    }
    for (Command& command : commands) {
      switch (command.kind) {
        case Command::Kind::stop:
          return false;
        case Command::Kind::open:
          _open(command.id, std::move(command.bytes), int(command.count), std::move(command.progress));
          break;
        case Command::Kind::write:
          if (Channel* channel = _find(command.id)) channel->outbox.append(command.bytes);
          break;
        case Command::Kind::close:
          if (Channel* channel = _find(command.id)) {
            _freeChannel(*channel);
            _channels.erase(command.id);
          }
          break;
      }
    }
    return true;
  }

  Channel* _find(int id) {
    const auto it = _channels.find(id);
    return it == _channels.end() ? nullptr : it->second.get();
  }

  void _open(int id, QByteArray host, int port, std::shared_ptr<SshForwardProgress> progress) {
    ssh_channel handle = ssh_channel_new(_session);
    if (handle == nullptr) {
      _emit({SshServerEvent::Kind::opened, id, sessionFailure(_session, SshFailure::Kind::protocol)});
      return;
    }
    auto channel = std::make_unique<Channel>();
    channel->server = this;
    channel->id = id;
    channel->channel = handle;
    channel->host = std::move(host);
    channel->port = port;
    channel->progress = std::move(progress);
    channel->deadline = QDeadlineTimer(SshConnection::kStepTimeout, Qt::PreciseTimer);
    // Set before the opening, so that bytes arriving with the confirmation are caught.
    ssh_callbacks_init(&channel->callbacks);
    channel->callbacks.userdata = channel.get();
    channel->callbacks.channel_data_function = &SshServer::_onData;
    channel->callbacks.channel_eof_function = &SshServer::_onEof;
    channel->callbacks.channel_close_function = &SshServer::_onEof;
    ssh_set_channel_callbacks(handle, &channel->callbacks);
    _channels.emplace(id, std::move(channel));
  }

  void _serviceChannels() {
    std::vector<int> gone;
    for (auto& [id, channel] : _channels) {
      if (channel->opening) {
        const int rc = ssh_channel_open_forward(channel->channel, channel->host.constData(), channel->port,
                                                "127.0.0.1", 0);
        if (rc == SSH_AGAIN && !channel->deadline.hasExpired()) continue;
        if (rc == SSH_OK) {
          channel->opening = false;
          _emit({SshServerEvent::Kind::opened, id});
          continue;
        }
        _emit({SshServerEvent::Kind::opened, id, _openFailure(rc)});
        gone.push_back(id);
        continue;
      }
      if (!_flush(*channel)) {
        gone.push_back(id);
        continue;
      }
      _takeHeld(*channel);
      if (channel->remoteEnded && !channel->endPosted && channel->held == 0) {
        channel->endPosted = true;
        _emit({SshServerEvent::Kind::remoteEnd, id});
      }
    }
    for (int id : gone) {
      _freeChannel(*_channels[id]);
      _channels.erase(id);
    }
  }

  SshFailure _openFailure(int rc) {
    if (rc == SSH_AGAIN) return SshFailure{SshFailure::Kind::socket, timeoutText()};
    if (ssh_get_error_code(_session) == SSH_REQUEST_DENIED) {
      // "Channel opening failure: channel 43 error (1) open failed": the gateway's own words
      // follow the reason code.
      const QString text = QString::fromUtf8(ssh_get_error(_session));
      const int at = text.indexOf(QLatin1String(") "));
      return SshFailure{SshFailure::Kind::forwardRefused, at >= 0 ? text.mid(at + 2) : text};
    }
    return sessionFailure(_session, SshFailure::Kind::protocol);
  }

  // Writes what the window takes now; false when the channel failed.
  bool _flush(Channel& channel) {
    qint64 taken = 0;
    while (channel.outboxOffset < channel.outbox.size()) {
      const qsizetype chunk = std::min(channel.outbox.size() - channel.outboxOffset, kMaxWriteChunkBytes);
      const int written =
          ssh_channel_write(channel.channel, channel.outbox.constData() + channel.outboxOffset, uint32_t(chunk));
      if (written == SSH_ERROR) {
        SshServerEvent event{SshServerEvent::Kind::failed, channel.id};
        event.failure = SshFailure{SshFailure::Kind::protocol, QString::fromUtf8(ssh_get_error(_session))};
        _emit(std::move(event));
        return false;
      }
      if (written <= 0) break;  // the window is full; the gateway widens it later
      channel.outboxOffset += written;
      taken += written;
    }
    if (channel.outboxOffset == channel.outbox.size()) {
      channel.outbox.clear();
      channel.outboxOffset = 0;
    } else if (channel.outboxOffset > kMaxWriteChunkBytes && channel.outboxOffset * 2 > channel.outbox.size()) {
      channel.outbox.remove(0, channel.outboxOffset);
      channel.outboxOffset = 0;
    }
    if (taken > 0) _emit({SshServerEvent::Kind::written, channel.id, QByteArray(), RowTime{}, taken});
    return true;
  }

  static qint64 _room(const Channel& channel) {
    const qint64 inFlight = channel.progress->handed.load(std::memory_order_relaxed) - channel.progress->consumed.load();
    return std::max<qint64>(0, SshForward::kInboxLimitBytes - inFlight);
  }

  // Before the thread sleeps: a channel whose bytes libssh holds for lack of room asks to be
  // woken when the event loop has handed on enough; true when half the bound is free already
  // (no sleep then).
  bool _askForRoom() {
    bool room = false;
    for (auto& [id, channel] : _channels) {
      if (channel->opening || channel->held == 0) continue;
      channel->progress->waiting.store(true);
      // Read after the store: either this sees the event loop's progress, or the event loop
      // sees `waiting` and wakes the thread.
      if (_room(*channel) >= SshForward::kInboxLimitBytes / 2) room = true;
    }
    return room;
  }

  // Takes back from libssh what it holds for the channel, as far as there is room.
  void _takeHeld(Channel& channel) {
    while (channel.held > 0) {
      const qint64 want = std::min({channel.held, _room(channel), kMaxTakeChunkBytes});
      if (want <= 0) return;
      QByteArray piece(qsizetype(want), Qt::Uninitialized);
      // libssh's buffer is not empty, so this neither waits nor reads the socket; when its
      // window has run low it reopens it.
      const int got = ssh_channel_read_nonblocking(channel.channel, piece.data(), uint32_t(want), 0);
      if (got <= 0) {
        channel.held = 0;  // libssh has nothing more for us after all
        return;
      }
      channel.held = std::max<qint64>(0, channel.held - got);
      _handOver(channel, piece.constData(), got);
    }
  }

  void _handOver(Channel& channel, const char* data, qsizetype size) {
    channel.progress->handed.store(channel.progress->handed.load(std::memory_order_relaxed) + size);
    _handedDuringPoll += size;
    while (size > 0) {
      // Pieces of one channel that wait together go as one while it has room, with the time
      // of its first byte. A piece never grows past a socket read's size: pieces of that size
      // come from the allocator's free lists (a larger block would be mapped and unmapped
      // each time), and growing one would copy it.
      SshServerEvent* last = _pending.empty() ? nullptr : &_pending.back();
      if (last != nullptr && last->kind == SshServerEvent::Kind::data && last->id == channel.id &&
          last->bytes.size() < last->bytes.capacity()) {
        const qsizetype part = std::min(size, last->bytes.capacity() - last->bytes.size());
        last->bytes.append(data, part);
        last->count = channel.held;
        data += part;
        size -= part;
        continue;
      }
      // A large arrival is most likely the start of a flood that the next polls add to.
      const qsizetype part = std::min(size, kSocketReadChunkBytes);
      QByteArray bytes;
      bytes.reserve(size >= kSmallArrivalBytes ? kSocketReadChunkBytes : part);
      bytes.append(data, part);
      _emit({SshServerEvent::Kind::data, channel.id, std::move(bytes), rowTimeNow(), channel.held});
      data += part;
      size -= part;
    }
  }

  static int _onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* self) {
    auto* channel = static_cast<Channel*>(self);
    if (isStderr != 0) return int(len);
    // libssh offers its whole buffer each time: what it held for us before, and the new packet.
    const qint64 offered = qint64(len);
    const qint64 taken = std::min(offered, channel->server->_room(*channel));
    // What is declined stays in libssh's buffer; while that buffer is large, libssh does not
    // widen the window, so the far end runs out of window and waits.
    channel->held = offered - taken;
    if (taken > 0) channel->server->_handOver(*channel, static_cast<const char*>(data), qsizetype(taken));
    return int(taken);
  }

  static void _onEof(ssh_session, ssh_channel, void* self) { static_cast<Channel*>(self)->remoteEnded = true; }

  void _freeChannel(Channel& channel) {
    ssh_remove_channel_callbacks(channel.channel, &channel.callbacks);
    if (ssh_channel_is_open(channel.channel)) ssh_channel_close(channel.channel);
    ssh_channel_free(channel.channel);
    channel.channel = nullptr;
  }

  void _emit(SshServerEvent event) { _pending.push_back(std::move(event)); }

  // Tells the event loop of what waits quietly, when no reply came to take it along.
  void _announceQuiet() {
    _quietWaiting = false;
    _quietWritten = 0;
    bool announce = false;
    {
      std::lock_guard lock(_mutex);
      announce = !_events.empty() && !std::exchange(_eventsAnnounced, true);
    }
    if (announce) _notifyOwner();
  }

  // The event loop hears of events through its own notifier on an eventfd, never through Qt's
  // event queue from here.
  void _notifyOwner() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(_notifyFd, &one, sizeof one);
  }

  bool _flushEvents() {
    if (_pending.empty()) return false;
    // What a channel took of the writes is worth a turn of the event loop only when much of it
    // adds up (a writer may wait for room); otherwise it goes with the next reply.
    bool urgent = false;
    for (const SshServerEvent& event : _pending) {
      if (event.kind != SshServerEvent::Kind::written) {
        urgent = true;
      } else {
        _quietWritten += event.count;
      }
    }
    if (_quietWritten >= kQuietWrittenBytes) urgent = true;
    if (urgent) _quietWritten = 0;
    if (!urgent && !_quietWaiting) _quietDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietWaitMs);
    _quietWaiting = !urgent;
    bool announce = false;
    {
      std::lock_guard lock(_mutex);
      for (SshServerEvent& event : _pending) _events.push_back(std::move(event));
      announce = urgent && !std::exchange(_eventsAnnounced, true);
    }
    _pending.clear();
    if (announce) _notifyOwner();
    return urgent;
  }

  ssh_session _session;
  int _wakeFd = -1;
  int _notifyFd = -1;
  std::thread _thread;
  // The thread's own.
  std::unordered_map<int, std::unique_ptr<Channel>> _channels;
  std::vector<SshServerEvent> _pending;
  qint64 _handedDuringPoll = 0;
  qint64 _quietWritten = 0;  // written and not yet told to the event loop
  bool _quietWaiting = false;  // such news wait in the queue, unannounced
  std::chrono::steady_clock::time_point _quietDue;  // when they are told anyway
  bool _ended = false;
  std::chrono::steady_clock::time_point _lookUntil;  // polls without sleeping until then
  // Shared, under `_mutex`.
  std::mutex _mutex;
  std::deque<Command> _commands;
  std::vector<SshServerEvent> _events;
  bool _eventsAnnounced = false;
};

SshConnection::SshConnection(QObject* parent) : QObject(parent), _tick(new QTimer(this)) {
  _tick->setSingleShot(true);
  _tick->setTimerType(Qt::PreciseTimer);
  connect(_tick, &QTimer::timeout, this, &SshConnection::_wakeWaiters);
}

SshConnection::~SshConnection() { _release(); }

QCoro::Task<std::optional<SshFailure>> SshConnection::handshake(int fd, SshGateway gateway) {
  _session = ssh_new();
  if (_session == nullptr) {
    ::close(fd);
    co_return SshFailure{SshFailure::Kind::protocol, QStringLiteral("libssh не запустился")};
  }
  _fd = fd;
  _gatewayName = gateway.user + QLatin1Char('@') + gateway.host;
  _gatewayHost = gateway.host;
  _gatewayPort = gateway.port;
  const QByteArray userUtf8 = gateway.user.toUtf8();
  const QByteArray hostUtf8 = gateway.host.toUtf8();
  const QByteArray sshDir = QFile::encodeName(SshUserFiles::sshDir());
  const unsigned int port = unsigned(gateway.port);
  const int noConfig = 0;
  ssh_options_set(_session, SSH_OPTIONS_FD, &fd);
  // The real name and port: the user's known_hosts is looked up by them.
  ssh_options_set(_session, SSH_OPTIONS_HOST, hostUtf8.constData());
  ssh_options_set(_session, SSH_OPTIONS_PORT, &port);
  ssh_options_set(_session, SSH_OPTIONS_USER, userUtf8.constData());
  ssh_options_set(_session, SSH_OPTIONS_SSH_DIR, sshDir.constData());
  ssh_options_set(_session, SSH_OPTIONS_KNOWNHOSTS, "%d/known_hosts");
  // The user's ssh_config was read already, for the gateway's alias only; nothing else of it
  // (nor of the system's) changes what this program does.
  ssh_options_set(_session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
  ssh_set_blocking(_session, 0);

  _readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  _writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  _readNotifier->setEnabled(false);
  _writeNotifier->setEnabled(false);
  connect(_readNotifier, &QSocketNotifier::activated, this, &SshConnection::_onSocketReady);
  connect(_writeNotifier, &QSocketNotifier::activated, this, &SshConnection::_onSocketReady);

  const std::function<int()> connectStep = [this] { return ssh_connect(_session); };
  const int rc = co_await _repeat(connectStep, SSH_AGAIN);
  if (rc != SSH_OK) co_return _stepFailure(rc, SshFailure::Kind::protocol);

  ssh_key key = nullptr;
  if (ssh_get_server_publickey(_session, &key) != SSH_OK || key == nullptr) {
    co_return _lastError(SshFailure::Kind::protocol);
  }
  SshHostKey hostKey;
  hostKey.type = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
  hostKey.fingerprint = keyFingerprint(key);
  ssh_key_free(key);
  if (hostKey.fingerprint.isEmpty()) {
    co_return SshFailure{SshFailure::Kind::protocol,
                         QStringLiteral("не удалось вычислить отпечаток ключа хоста")};
  }
  _readRecordedHostKey(hostKey);
  _hostKey = hostKey;
  co_return std::nullopt;
}

void SshConnection::_readRecordedHostKey(SshHostKey& key) {
  switch (ssh_session_is_known_server(_session)) {
    case SSH_KNOWN_HOSTS_OK:
      key.recorded = SshHostKey::Recorded::same;
      return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      break;
    default:  // not written there, no such file, or a file libssh cannot read
      key.recorded = SshHostKey::Recorded::absent;
      return;
  }
  key.recorded = SshHostKey::Recorded::different;
  // libssh names no entry for a changed key: the first line written for this gateway is it.
  const QByteArray host = _knownHostsName();
  const QStringList files{SshUserFiles::sshDir() + QStringLiteral("/known_hosts"),
                         QStringLiteral("/etc/ssh/ssh_known_hosts")};
  for (const QString& path : files) {
    if (!key.recordedType.isEmpty()) break;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    while (!file.atEnd() && key.recordedType.isEmpty()) {
      const QByteArray line = file.readLine().trimmed();
      if (line.isEmpty() || line.startsWith('#')) continue;
      ssh_knownhosts_entry* entry = nullptr;
      if (ssh_known_hosts_parse_line(host.constData(), line.constData(), &entry) == SSH_OK && entry != nullptr &&
          entry->publickey != nullptr) {
        key.recordedType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(entry->publickey)));
        key.recordedFingerprint = keyFingerprint(entry->publickey);
      }
      ssh_knownhosts_entry_free(entry);
    }
  }
  if (key.recordedType.isEmpty()) key.recordedType = QStringLiteral("?");
  if (key.recordedFingerprint.isEmpty()) key.recordedFingerprint = QStringLiteral("?");
}

QByteArray SshConnection::_knownHostsName() const {
  return _gatewayPort == 22 ? _gatewayHost.toUtf8()
                            : QStringLiteral("[%1]:%2").arg(_gatewayHost).arg(_gatewayPort).toUtf8();
}

std::optional<SshHostKey> SshConnection::hostKey() const { return _hostKey; }

QCoro::Task<std::optional<std::string>> SshConnection::_ask(const SshPrompter& prompter, SshPrompt prompt) {
  QCoro::Task<std::optional<std::string>> asking = prompter(std::move(prompt));
  std::optional<std::string> answer = co_await asking;
  co_return answer;
}

QCoro::Task<std::optional<SshFailure>> SshConnection::authenticate(SshCredentials credentials) {
  QPointer<SshConnection> self(this);
  const auto gone = [&] { return !self || _session == nullptr; };
  const SshFailure declined{SshFailure::Kind::protocol, QStringLiteral("вход отменён")};
  // Any answer other than these ends the log-in with its own failure.
  const auto refused = [](int rc) { return rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL; };
  struct Wipe {
    std::string& secret;
    ~Wipe() { wipe(secret); }
  } wipePassword{credentials.password};

  // "none" tells which methods the gateway takes (and lets in where it needs none).
  const std::function<int()> noneStep = [this] { return ssh_userauth_none(_session, nullptr); };
  int rc = co_await _repeat(noneStep, SSH_AUTH_AGAIN);
  if (rc == SSH_AUTH_SUCCESS) co_return std::nullopt;
  if (!refused(rc)) co_return _stepFailure(rc, SshFailure::Kind::protocol);
  int methods = ssh_userauth_list(_session, nullptr);
  // After a partial success the gateway names what it still wants.
  const auto noteRefusal = [&](int code) {
    if (code == SSH_AUTH_PARTIAL && _session != nullptr) methods = ssh_userauth_list(_session, nullptr);
  };

  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) != 0) {
    for (ssh_key key : credentials.keys) {
      const std::function<int()> keyStep = [this, key] {
        return ssh_userauth_publickey(_session, nullptr, key);
      };
      rc = co_await _repeat(keyStep, SSH_AUTH_AGAIN);
      if (rc == SSH_AUTH_SUCCESS) co_return std::nullopt;
      if (!refused(rc)) co_return _stepFailure(rc, SshFailure::Kind::protocol);
      noteRefusal(rc);
      if (rc == SSH_AUTH_PARTIAL) break;
    }
  }
  if (credentials.useAgent && (methods & SSH_AUTH_METHOD_PUBLICKEY) != 0) {
    const std::function<int()> agentStep = [this] { return ssh_userauth_agent(_session, nullptr); };
    rc = co_await _repeat(agentStep, SSH_AUTH_AGAIN);
    if (rc == SSH_AUTH_SUCCESS) co_return std::nullopt;
    // An agent that cannot be reached only leaves the other methods.
    if (gone() || _hasEnded() || rc == kTimedOut) co_return _stepFailure(rc, SshFailure::Kind::protocol);
    noteRefusal(rc);
  }
  if ((methods & SSH_AUTH_METHOD_INTERACTIVE) != 0 && (credentials.prompter || !credentials.password.empty())) {
    bool passwordGiven = false;
    const std::function<int()> kbdintStep = [this] { return ssh_userauth_kbdint(_session, nullptr, nullptr); };
    rc = co_await _repeat(kbdintStep, SSH_AUTH_AGAIN);
    while (rc == SSH_AUTH_INFO) {
      const int count = ssh_userauth_kbdint_getnprompts(_session);
      const QString name = QString::fromUtf8(ssh_userauth_kbdint_getname(_session));
      const QString instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(_session));
      for (int i = 0; i < count; ++i) {
        char echo = 0;
        const QString text = QString::fromUtf8(ssh_userauth_kbdint_getprompt(_session, unsigned(i), &echo));
        std::optional<std::string> answer;
        if (count == 1 && echo == 0 && !passwordGiven && !credentials.password.empty() && asksForPassword(text)) {
          // The password the user gave is what a lone password question asks for, once.
          passwordGiven = true;
          answer = credentials.password;
        } else if (credentials.prompter) {
          // Named: g++ 12 destroys temporaries of a co_await expression twice.
          const SshPrompt prompt{_gatewayName, name, instruction, text, echo != 0};
          QCoro::Task<std::optional<std::string>> asking = _ask(credentials.prompter, prompt);
          answer = co_await asking;
          if (gone()) {
            if (answer) wipe(*answer);
            co_return SshFailure{SshFailure::Kind::aborted, {}};
          }
        }
        if (!answer) co_return declined;
        ssh_userauth_kbdint_setanswer(_session, unsigned(i), answer->c_str());
        wipe(*answer);
      }
      rc = co_await _repeat(kbdintStep, SSH_AUTH_AGAIN);
    }
    if (rc == SSH_AUTH_SUCCESS) co_return std::nullopt;
    if (!refused(rc)) co_return _stepFailure(rc, SshFailure::Kind::protocol);
    noteRefusal(rc);
  }
  if ((methods & SSH_AUTH_METHOD_PASSWORD) != 0) {
    if (credentials.password.empty() && credentials.prompter) {
      const SshPrompt prompt{_gatewayName, {}, {}, QStringLiteral("Пароль:"), false};
      QCoro::Task<std::optional<std::string>> asking = _ask(credentials.prompter, prompt);
      std::optional<std::string> answer = co_await asking;
      if (gone()) {
        if (answer) wipe(*answer);
        co_return SshFailure{SshFailure::Kind::aborted, {}};
      }
      if (!answer) co_return declined;
      credentials.password = std::move(*answer);
    }
    if (!credentials.password.empty()) {
      const std::function<int()> passwordStep = [this, &credentials] {
        return ssh_userauth_password(_session, nullptr, credentials.password.c_str());
      };
      rc = co_await _repeat(passwordStep, SSH_AUTH_AGAIN);
      if (rc == SSH_AUTH_SUCCESS) co_return std::nullopt;
      if (!refused(rc)) co_return _stepFailure(rc, SshFailure::Kind::protocol);
    }
  }
  co_return SshFailure{SshFailure::Kind::authFailed, {}};
}

void SshConnection::startServing() {
  if (_session == nullptr || _serving) return;
  // The event loop lets go of the socket: from here on only the serving thread polls it.
  delete _readNotifier;
  _readNotifier = nullptr;
  delete _writeNotifier;
  _writeNotifier = nullptr;
  _server = std::make_unique<SshServer>(_session);
  if (!_server->start()) {
    _server.reset();
    return;
  }
  _serving = true;
  _serverNotifier = new QSocketNotifier(_server->notifyFd(), QSocketNotifier::Read, this);
  connect(_serverNotifier, &QSocketNotifier::activated, this, &SshConnection::_takeServerEvents);
}

QCoro::Task<SshForwardOpening> SshConnection::openForward(const QString& host, int port) {
  if (_session == nullptr || !_server) {
    co_return SshForwardOpening{{}, SshFailure{SshFailure::Kind::aborted, {}}};
  }
  // The forward exists before the gateway confirms it, so that bytes arriving with the
  // confirmation find it.
  const int id = _nextForwardId++;
  QPointer<SshForward> forward = new SshForward(this, id);
  _forwardsById[id] = forward;
  _openWaiters[id] = OpenResult{};
  auto progress = std::make_shared<SshForwardProgress>();
  _progressById[id] = progress;
  SshServer::Command open(SshServer::Command::Kind::open, id, host.toUtf8(), port);
  open.progress = std::move(progress);
  _server->post(std::move(open));
  QPointer<SshConnection> self(this);
  co_await OpenWait{this, id};
  if (!self) co_return SshForwardOpening{{}, SshFailure{SshFailure::Kind::aborted, {}}};
  const auto result = _openWaiters.extract(id);
  const std::optional<SshFailure> failure = result.empty() ? SshFailure{SshFailure::Kind::aborted, {}}
                                                           : result.mapped().failure;
  if (!failure && forward && forward->isOpen()) co_return SshForwardOpening{forward, {}};
  if (forward) forward->destroy();
  co_return SshForwardOpening{{}, failure.value_or(SshFailure{SshFailure::Kind::aborted, {}})};
}

void SshConnection::_writeChannel(int id, const QByteArray& bytes) {
  // A copy of its own: the thread never shares a byte array with the event loop.
  if (_server) _server->post(SshServer::Command(SshServer::Command::Kind::write, id, QByteArray(bytes.constData(), bytes.size())));
}

void SshConnection::_consumedChannel(int id, qint64 count) {
  const auto it = _progressById.find(id);
  if (!_server || it == _progressById.end()) return;
  SshForwardProgress& progress = *it->second;
  const qint64 consumed = progress.consumed.fetch_add(count) + count;
  // Only a thread that ran out of room waits to hear of it, and only for half the bound.
  const qint64 inFlight = progress.handed.load() - consumed;
  if (inFlight <= SshForward::kInboxLimitBytes / 2 && progress.waiting.load() && progress.waiting.exchange(false)) {
    _server->wake();
  }
}

void SshConnection::_closeChannel(int id) {
  _forwardsById.erase(id);
  _progressById.erase(id);
  if (_server) _server->post(SshServer::Command(SshServer::Command::Kind::close, id));
}

void SshConnection::_takeServerEvents() {
  if (!_server) return;
  QPointer<SshConnection> self(this);
  std::vector<SshServerEvent> events = _server->takeEvents();
  for (SshServerEvent& event : events) {
    _handle(event);
    if (!self || !_server) return;
  }
}

void SshConnection::_handle(SshServerEvent& event) {
  using Kind = SshServerEvent::Kind;
  if (event.kind == Kind::ended) {
    const SshFailure failure = event.failure.value_or(SshFailure{SshFailure::Kind::protocol, {}});
    _endFailure = failure;
    QPointer<SshConnection> self(this);
    _release();
    Q_EMIT ended(event.byGateway, failure);
    if (self) _finishOpenings(failure);
    return;
  }
  if (event.kind == Kind::opened) {
    const auto it = _openWaiters.find(event.id);
    if (it == _openWaiters.end() || it->second.done) return;
    it->second.done = true;
    it->second.failure = event.failure;
    if (it->second.waiter) std::exchange(it->second.waiter, {}).resume();
    return;
  }
  const auto it = _forwardsById.find(event.id);
  if (it == _forwardsById.end() || !it->second) return;
  SshForward* forward = it->second;
  switch (event.kind) {
    case Kind::data:
      forward->_arrived(std::move(event.bytes), event.arrived, event.count);
      break;
    case Kind::written:
      forward->_written(event.count);
      break;
    case Kind::remoteEnd:
      forward->_remoteEnd();
      break;
    case Kind::failed:
      _forwardsById.erase(it);
      _progressById.erase(event.id);
      forward->_failed(event.failure ? event.failure->message : QString());
      break;
    case Kind::opened:
    case Kind::ended:
      break;
  }
}

void SshConnection::_finishOpenings(const std::optional<SshFailure>& failure) {
  // Each resumed opening re-checks that this connection still exists before it goes on.
  std::vector<std::coroutine_handle<>> waiters;
  for (auto& [id, result] : _openWaiters) {
    if (result.done) continue;
    result.done = true;
    result.failure = failure.value_or(SshFailure{SshFailure::Kind::aborted, {}});
    if (result.waiter) waiters.push_back(std::exchange(result.waiter, {}));
  }
  for (std::coroutine_handle<> waiter : waiters) waiter.resume();
}

void SshConnection::close() {
  if (_session == nullptr) return;
  QPointer<SshConnection> self(this);
  _release();
  _wakeWaiters();
  if (self) _finishOpenings(std::nullopt);
}

QCoro::Task<int> SshConnection::_repeat(const std::function<int()>& step, int again) {
  const QDeadlineTimer deadline(kStepTimeout, Qt::PreciseTimer);
  QPointer<SshConnection> self(this);
  for (;;) {
    if (!self || _session == nullptr) co_return kAborted;
    const int rc = step();
    if (rc != again) co_return rc;
    if (deadline.hasExpired()) co_return kTimedOut;
    _watchWrites();
    if (_readNotifier != nullptr) _readNotifier->setEnabled(true);
    co_await SocketWait{this, deadline};
  }
}

void SshConnection::SocketWait::await_suspend(std::coroutine_handle<> waiter) {
  connection->_waiters.push_back(waiter);
  const qint64 dueMs = std::clamp<qint64>(deadline.remainingTime(), 0, kRetryTickMs);
  QTimer* tick = connection->_tick;
  if (!tick->isActive() || dueMs < tick->remainingTime()) tick->start(int(dueMs));
}

void SshConnection::_wakeWaiters() {
  const auto waiters = std::exchange(_waiters, {});
  if (_tick != nullptr) _tick->stop();
  // Each resumed step re-checks that this connection still exists before it goes on.
  for (std::coroutine_handle<> waiter : waiters) waiter.resume();
}

void SshConnection::_onSocketReady() {
  if (_session == nullptr || _serving) return;
  // Nobody but a waiting step reads the socket now; it looks again and re-arms.
  _readNotifier->setEnabled(false);
  _writeNotifier->setEnabled(false);
  _wakeWaiters();
}

void SshConnection::_watchWrites() {
  if (_session == nullptr || _writeNotifier == nullptr) return;
  _writeNotifier->setEnabled((ssh_get_poll_flags(_session) & SSH_WRITE_PENDING) != 0);
}

bool SshConnection::_hasEnded() const {
  return _session == nullptr || (ssh_get_status(_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

SshFailure SshConnection::_lastError(SshFailure::Kind fallback) const {
  if (_session == nullptr) return SshFailure{SshFailure::Kind::aborted, {}};
  return sessionFailure(_session, fallback);
}

SshFailure SshConnection::_stepFailure(int rc, SshFailure::Kind kind) const {
  if (rc == kAborted) return _endFailure.value_or(SshFailure{SshFailure::Kind::aborted, {}});
  if (rc == kTimedOut) return SshFailure{SshFailure::Kind::socket, timeoutText()};
  return _lastError(kind);
}

void SshConnection::_release() {
  _serving = false;
  delete _readNotifier;
  _readNotifier = nullptr;
  delete _writeNotifier;
  _writeNotifier = nullptr;
  // The forwards' channels belong to the session and go with it.
  const auto forwards = std::exchange(_forwardsById, {});
  for (const auto& [id, forward] : forwards) {
    if (forward) forward->_detach();
  }
  _progressById.clear();
  delete _serverNotifier;
  _serverNotifier = nullptr;
  if (_server) {
    // The thread disconnects and frees the session.
    _server.reset();
    _session = nullptr;
    _fd = -1;
  } else if (_session != nullptr) {
    ssh_disconnect(_session);
    ssh_free(_session);
    _session = nullptr;
    _fd = -1;
  }
}

}  // namespace quorl
