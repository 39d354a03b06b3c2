#include "transport/ssh_connection.h"

#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <algorithm>

#include "transport/ssh_forward.h"
#include "transport/ssh_user_files.h"

namespace quorl {

namespace {

// Results of `_repeat` beside libssh's own codes.
constexpr int kAborted = -1001;
constexpr int kTimedOut = -1002;

// Polls of libssh per readiness of the socket before the loop gets its turn again; each poll
// reads at most a few KiB.
constexpr int kMaxPollsPerWake = 64;
// A poll that brought less than this for the forwards emptied the socket, most likely: a reply
// came whole. Polling again would only cost a system call; should more be waiting after all,
// the socket's notifier calls again.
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
  _event = ssh_event_new();
  if (_event == nullptr || ssh_event_add_session(_event, _session) != SSH_OK) {
    if (_event != nullptr) ssh_event_free(_event);
    _event = nullptr;
    return;
  }
  _serving = true;
  _readNotifier->setEnabled(true);
  // Whatever arrived together with the last reply of authentication is processed now.
  _scheduleAfterLibssh();
  QMetaObject::invokeMethod(
      this, [this] { if (_serving) _pump(); }, Qt::QueuedConnection);
}

QCoro::Task<SshForwardOpening> SshConnection::openForward(const QString& host, int port) {
  if (_session == nullptr) {
    co_return SshForwardOpening{{}, SshFailure{SshFailure::Kind::aborted, {}}};
  }
  ssh_channel channel = ssh_channel_new(_session);
  if (channel == nullptr) {
    co_return SshForwardOpening{{}, _lastError(SshFailure::Kind::protocol)};
  }
  // The forward exists before the gateway confirms it, so that bytes arriving with the
  // confirmation are caught by its callbacks.
  QPointer<SshForward> forward = new SshForward(this, channel);
  _forwards.append(forward);
  const QByteArray hostUtf8 = host.toUtf8();
  const std::function<int()> openStep = [channel, &hostUtf8, port] {
    return ssh_channel_open_forward(channel, hostUtf8.constData(), port, "127.0.0.1", 0);
  };
  const int rc = co_await _repeat(openStep, SSH_AGAIN);
  if (rc == SSH_OK && forward && forward->isOpen()) co_return SshForwardOpening{forward, {}};

  SshFailure failure = _stepFailure(rc, SshFailure::Kind::protocol);
  if (_session != nullptr && ssh_get_error_code(_session) == SSH_REQUEST_DENIED) {
    // "Channel opening failure: channel 43 error (1) open failed": the gateway's own words
    // follow the reason code.
    const QString text = QString::fromUtf8(ssh_get_error(_session));
    const int at = text.indexOf(QLatin1String(") "));
    failure = SshFailure{SshFailure::Kind::forwardRefused, at >= 0 ? text.mid(at + 2) : text};
  }
  if (forward) forward->destroy();
  co_return SshForwardOpening{{}, failure};
}

void SshConnection::close() {
  if (_session == nullptr) return;
  _release();
  _wakeWaiters();
}

QCoro::Task<int> SshConnection::_repeat(const std::function<int()>& step, int again) {
  const QDeadlineTimer deadline(kStepTimeout, Qt::PreciseTimer);
  QPointer<SshConnection> self(this);
  for (;;) {
    if (!self || _session == nullptr) co_return kAborted;
    const int rc = step();
    _scheduleAfterLibssh();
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
  if (_session == nullptr) return;
  if (_serving) {
    _pump();
  } else {
    // Nobody but a waiting step reads the socket now; it looks again and re-arms.
    _readNotifier->setEnabled(false);
    _writeNotifier->setEnabled(false);
  }
  if (_session != nullptr) _wakeWaiters();
}

void SshConnection::_pump() {
  if (_event == nullptr) return;
  // The callbacks fired by the polls need no queued follow-up: it comes right after them.
  _pumping = true;
  _followUpWanted = false;
  for (int i = 0; i < kMaxPollsPerWake; ++i) {
    _receivedDuringPoll = 0;
    if (ssh_event_dopoll(_event, 0) != SSH_OK) break;
    if (_hasEnded() || _receivedDuringPoll < kSmallArrivalBytes) break;
  }
  _pumping = false;
  _afterLibssh();
}

void SshConnection::_afterLibssh() {
  _afterLibsshQueued = false;
  // While a step runs, the step itself reports what went wrong.
  if (_session == nullptr || !_serving) return;
  QPointer<SshConnection> self(this);
  const auto forwards = _forwards;
  for (const auto& forward : forwards) {
    if (forward) forward->_deliver();
    if (!self || _session == nullptr) return;
  }
  if (_hasEnded()) {
    const QString error = QString::fromUtf8(ssh_get_error(_session));
    const bool byGateway = endedByGateway(error);
    const SshFailure failure{error.startsWith(QLatin1String("Socket error"))
                                 ? SshFailure::Kind::socket
                                 : SshFailure::Kind::protocol,
                             error};
    _endFailure = failure;
    _release();
    Q_EMIT ended(byGateway, failure);
    if (self) _wakeWaiters();
    return;
  }
  for (const auto& forward : forwards) {
    if (forward) forward->_flush();
    if (!self || _session == nullptr) return;
    if (forward) forward->_announceRoom();
    if (!self || _session == nullptr) return;
  }
  _forwards.removeAll(nullptr);
  _watchWrites();
}

void SshConnection::_afterWrite() {
  if (_serving && _event != nullptr &&
      (ssh_get_poll_flags(_session) & SSH_WRITE_PENDING) != 0) {
    // After every write libssh waits to see the socket writable again before it writes the
    // next packet itself. One poll now settles that (and sends what it still holds), rather
    // than a turn of the event loop on the write notifier.
    _pumping = true;
    _followUpWanted = false;
    ssh_event_dopoll(_event, 0);
    _pumping = false;
    // What the poll brought is handed on later, never inside the caller's write.
    if (_followUpWanted || _hasEnded()) _scheduleAfterLibssh();
  }
  _watchWrites();
}

void SshConnection::_scheduleAfterLibssh() {
  if (_pumping) {
    _followUpWanted = true;
    return;
  }
  if (_afterLibsshQueued || _session == nullptr) return;
  _afterLibsshQueued = true;
  QMetaObject::invokeMethod(this, &SshConnection::_afterLibssh, Qt::QueuedConnection);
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
  const QString error = QString::fromUtf8(ssh_get_error(_session));
  if (error.startsWith(QLatin1String("Socket error"))) {
    return SshFailure{SshFailure::Kind::socket, error};
  }
  return SshFailure{fallback, error};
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
  const auto forwards = std::exchange(_forwards, {});
  for (const auto& forward : forwards) {
    if (forward) forward->_detach();
  }
  if (_event != nullptr) {
    if (_session != nullptr) ssh_event_remove_session(_event, _session);
    ssh_event_free(_event);
    _event = nullptr;
  }
  if (_session != nullptr) {
    ssh_disconnect(_session);
    ssh_free(_session);
    _session = nullptr;
    _fd = -1;
  }
}

}  // namespace quorl
