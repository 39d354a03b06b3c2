#include "transport/ssh_tunnel_transport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QCoroFuture>
#include <QCoroSignal>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/off_thread.h"
#include "services/known_hosts.h"
#include "transport/connect_awaiter.h"
#include "transport/host_key_refusal.h"
#include "transport/ssh_connection.h"
#include "transport/ssh_forward.h"
#include "transport/ssh_identity.h"
#include "transport/ssh_user_files.h"

namespace quorl {

namespace {

// Decrypting a key costs about 100 ms of processor time: done off the event loop, one at a time.
WorkerThread& identityLoader() {
  static WorkerThread* const worker = new WorkerThread;  // kept to the end of the process
  return *worker;
}

// Reads the bytes as UTF-8. Text of nothing but blanks comes out empty, which the callers take as
// not filled in.
QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

const QString kNotOpen = QStringLiteral("Туннель не открыт");

SshPrompter& processPrompter() {
  static SshPrompter prompter;
  return prompter;
}

// A key file whose passphrase we do not have: an agent holding the key may still log in.
bool agentMayStandIn(const SshFailure& failure) {
  return failure.kind == SshFailure::Kind::keyFile &&
         (failure.message == SshIdentity::needsPassphraseText() ||
          failure.message == SshIdentity::wrongPassphraseText()) &&
         SshUserFiles::agentAvailable();
}

}  // namespace

SshTunnelTransport::SshTunnelTransport(SshTunnelConfig config, QObject* parent)
    : BaseTransport(parent), _config(std::move(config)) {}

// `_closing` and the raised `_attempt` come first, so that signals fired by the teardown are
// ignored. Waiting senders are resumed later from the loop and find their `QPointer` null. The
// connections are closed but not deleted here: they are children of this object and go with it.
SshTunnelTransport::~SshTunnelTransport() {
  _closing = true;
  ++_attempt;
  _stopLocalListener();
  if (_mainForward) _mainForward->destroy();
  _failWaitingSenders();
  if (_pending) _pending->close();
  if (_connection) _connection->close();
}

void SshTunnelTransport::setPrompter(SshPrompter prompter) { processPrompter() = std::move(prompter); }

bool SshTunnelTransport::hasPrompter() { return bool(processPrompter()); }

SshTunnelConfig SshTunnelTransport::withUserConfig(const SshTunnelConfig& config,
                                                   std::optional<QString>* refusal) {
  const QString host = trimmed(config.sshHost);
  const SshHostAlias alias = SshUserFiles::resolve(host);
  *refusal = alias.refusal;
  SshTunnelConfig effective = config;
  if (alias.host != host) effective.sshHost = alias.host.toStdString();
  if (alias.port && config.sshPort == 22) effective.sshPort = *alias.port;
  if (alias.user && trimmed(config.username).isEmpty()) effective.username = alias.user->toStdString();
  if (alias.identityFile && !config.usesKey()) effective.privateKeyPath = alias.identityFile->toStdString();
  return effective;
}

QStringList SshTunnelTransport::missingFields(const SshTunnelConfig& config) {
  QStringList missing;
  if (trimmed(config.sshHost).isEmpty()) missing << QStringLiteral("адрес SSH-шлюза");
  if (trimmed(config.username).isEmpty()) missing << QStringLiteral("пользователь");
  if (config.password.empty() && !config.usesKey() && !SshUserFiles::agentAvailable() && !hasPrompter()) {
    missing << QStringLiteral("пароль или приватный ключ");
  }
  if (trimmed(config.targetHost).isEmpty()) missing << QStringLiteral("адрес назначения");
  if (config.targetPort < 1) missing << QStringLiteral("порт назначения");
  return missing;
}

// Bytes that are all printable ASCII are taken as a ready-made text and returned unchanged;
// otherwise each byte becomes two hex digits. The bytes 0x0A 0xFF give "0a:ff": the zero fill
// keeps every part two digits wide. Empty input gives an empty string.
QString SshTunnelTransport::_fingerprint(const QByteArray& bytes) {
  const bool printable = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 32 && byte <= 126;
  });
  if (printable) return QString::fromLatin1(bytes);
  QStringList parts;
  for (char c : bytes) {
    parts << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
  }
  return parts.join(QLatin1Char(':'));
}

QString SshTunnelTransport::_describe(const SshFailure& failure) {
  switch (failure.kind) {
    case SshFailure::Kind::forwardRefused:
      return QStringLiteral("Не удалось открыть канал к цели: ") + failure.message;
    case SshFailure::Kind::protocol:
      return QStringLiteral("SSH: ") + failure.message;
    case SshFailure::Kind::authFailed:
      return QStringLiteral("SSH: неверные учётные данные");
    case SshFailure::Kind::socket:
    case SshFailure::Kind::keyFile:
    case SshFailure::Kind::aborted:
      return failure.message;
  }
  return failure.message;
}

// The port the system reports for the listener; 0 when nothing is listening.
quint16 SshTunnelTransport::localListenerPort() const {
  return _listener ? _listener->serverPort() : 0;
}

// True once an attempt must not touch shared state any more. `open()` starts attempt 1, say;
// `close()` raises `_attempt` to 2, and the first coroutine, waking with 1, sees 1 != 2 and
// leaves. A later `open()` clears `_closing` again, so that flag alone would not stop the old
// attempt.
bool SshTunnelTransport::_overtaken(quint64 attempt) const {
  return attempt != _attempt || _closing || disposed();
}

QCoro::Task<> SshTunnelTransport::open() {
  if (_connection || _opening) co_return;
  _closing = false;
  // The trusted key stays filed under the gateway as the record names it.
  const SshTunnelConfig record = _config;
  std::optional<QString> aliasRefusal;
  const SshTunnelConfig config = withUserConfig(record, &aliasRefusal);

  // An alias that cannot be followed fails as an attempt, whatever else the record lacks.
  const QStringList missing = aliasRefusal ? QStringList() : missingFields(config);
  if (!missing.isEmpty()) {
    const QString text = QStringLiteral("Не заполнено: ") + missing.join(QStringLiteral(", "));
    setStatus(LinkState::error, text);
    emitNotice(text);
    co_return;
  }

  const quint64 attempt = ++_attempt;
  _opening = true;
  setStatus(LinkState::connecting);
  emitNotice(QStringLiteral("SSH: подключаюсь к %1@%2:%3")
                 .arg(QString::fromStdString(config.username), QString::fromStdString(config.sshHost))
                 .arg(config.sshPort));

  QPointer<SshTunnelTransport> self(this);
  std::optional<SshFailure> failure;
  if (aliasRefusal) {
    failure = SshFailure{SshFailure::Kind::protocol, *aliasRefusal};
  } else {
    failure = co_await _openTunnel(config, record, attempt);
  }
  if (!self || _overtaken(attempt)) co_return;
  _opening = false;
  if (!failure) co_return;
  const QString text = _describe(*failure);
  setStatus(LinkState::error, text);
  emitNotice(QStringLiteral("Туннель не поднялся: ") + text);
}

QCoro::Task<std::optional<SshFailure>> SshTunnelTransport::_openTunnel(SshTunnelConfig config,
                                                                       SshTunnelConfig record,
                                                                       quint64 attempt) {
  QPointer<SshTunnelTransport> self(this);
  const auto gone = [&] { return !self || _overtaken(attempt); };
  const SshFailure aborted{SshFailure::Kind::aborted, {}};

  int fd = -1;
  const QString gatewayHost = trimmed(config.sshHost);
  if (auto failure = co_await _connectSocket(gatewayHost, config.sshPort, &fd)) {
    co_return failure;
  }
  if (gone()) {
    ::close(fd);
    co_return aborted;
  }

  const std::shared_ptr<SshIdentity> identity = co_await _loadIdentities(config);
  if (gone()) {
    ::close(fd);
    co_return aborted;
  }
  // Without the key's passphrase the user's ssh-agent may still hold the key; the key's own
  // failure stands when the agent does not log in either.
  std::optional<SshFailure> keyFailure;
  if (identity->failure) {
    if (!agentMayStandIn(*identity->failure)) {
      ::close(fd);
      co_return identity->failure;
    }
    keyFailure = identity->failure;
  }

  QPointer<SshConnection> connection = new SshConnection(this);
  _pending = connection;
  // Whatever happens below, an unfinished connection is closed and goes.
  struct Discard {
    QPointer<SshConnection>& connection;
    ~Discard() {
      if (connection) {
        connection->close();
        connection->deleteLater();
      }
    }
  } discard{connection};

  const QString user = trimmed(config.username);
  const SshGateway gateway{gatewayHost, config.sshPort, user};
  if (auto failure = co_await connection->handshake(fd, gateway)) {
    co_return gone() ? aborted : *failure;
  }
  if (gone() || !connection) co_return aborted;
  // Named: g++ 12 destroys temporaries of a co_await expression twice.
  const SshHostKey hostKey = *connection->hostKey();
  if (auto failure = co_await _checkHostKey(hostKey, record)) co_return failure;
  if (gone() || !connection) co_return aborted;

  SshCredentials credentials;
  for (const auto& key : identity->keys) credentials.keys.push_back(key.get());
  credentials.useAgent = SshUserFiles::agentAvailable();
  credentials.password = config.password;
  credentials.prompter = processPrompter();
  auto authFailure = co_await connection->authenticate(std::move(credentials));
  // A close during authentication ends the attempt without a further word.
  if (gone() || !connection) co_return aborted;
  if (authFailure) {
    if (keyFailure && authFailure->kind == SshFailure::Kind::authFailed) co_return keyFailure;
    co_return authFailure;
  }
  emitNotice(QStringLiteral("SSH: авторизация пройдена"));

  connection->startServing();
  const QString targetHost = trimmed(config.targetHost);
  const SshForwardOpening opening = co_await connection->openForward(targetHost, config.targetPort);
  if (gone() || !connection) {
    if (opening.forward) opening.forward->destroy();
    co_return aborted;
  }
  if (opening.failure) co_return opening.failure;

  _connection = connection;
  _pending = nullptr;
  connection = nullptr;  // kept: no longer discarded
  _mainForward = opening.forward;
  connect(_mainForward, &SshForward::received, this,
          [this](const QByteArray& bytes, RowTime arrived) { emitData(bytes, arrived); });
  connect(_mainForward, &SshForward::ended, this, [this] { _handleDrop(std::nullopt); });
  connect(_mainForward, &SshForward::failed, this, [this](const QString& text) { _handleDrop(text); });
  connect(_mainForward, &SshForward::writable, this, [this] { _wakeSenders(); });
  connect(_connection, &SshConnection::ended, this,
          [this](bool byGateway, const SshFailure& failure) {
            _handleDrop(byGateway ? QStringLiteral("SSH-соединение закрыто") : _describe(failure));
          });

  if (config.localPort > 0) _startLocalListener(config);
  setStatus(LinkState::connected, std::nullopt, 1);
  emitNotice(QStringLiteral("Туннель открыт: %1:%2")
                 .arg(QString::fromStdString(config.targetHost))
                 .arg(config.targetPort));
  co_return std::nullopt;
}

QCoro::Task<std::optional<SshFailure>> SshTunnelTransport::_connectSocket(QString host, int port,
                                                                          int* fd) {
  QPointer<QTcpSocket> socket = new QTcpSocket(this);
  _gatewaySocket = socket;
  socket->connectToHost(host, quint16(port));
  // Resumed from the event loop, not from inside the socket's signals or the time-out's: the
  // socket is aborted and let go below while nothing of it is still running. A precise timer: a
  // coarse one may be off by 5 % of the 15 s.
  const ConnectOutcome outcome =
      co_await ConnectAwaiter(socket.data(), std::chrono::milliseconds(kConnectTimeoutMs));
  if (!socket) co_return SshFailure{SshFailure::Kind::aborted, {}};
  std::optional<SshFailure> failure;
  if (outcome == ConnectOutcome::timedOut) {
    failure = SshFailure{SshFailure::Kind::socket, QStringLiteral("шлюз не ответил за 15 с")};
  } else if (socket->state() == QAbstractSocket::ConnectedState) {
    // Small SSH packets (one request, one reply) must not wait for the peer's ACK.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // libssh gets its own descriptor of the connection; Qt's is closed with the socket.
    *fd = ::dup(int(socket->socketDescriptor()));
    if (*fd < 0) failure = SshFailure{SshFailure::Kind::socket, QString::fromLocal8Bit(strerror(errno))};
  } else {
    failure = SshFailure{SshFailure::Kind::socket, socket->errorString()};
  }
  socket->abort();
  socket->deleteLater();
  co_return failure;
}

// `config` is a reference into the caller's frame, which stays alive while the caller awaits this
// task. Without a key path the result holds neither keys nor a failure, and the worker thread is
// not used.
QCoro::Task<std::shared_ptr<SshIdentity>> SshTunnelTransport::_loadIdentities(
    const SshTunnelConfig& config) {
  const QString path = trimmed(config.privateKeyPath);
  if (path.isEmpty()) co_return std::make_shared<SshIdentity>();
  // The worker gets copies of its own, as it runs on another thread and may outlast the transport.
  const std::string passphrase = config.passphrase;
  // A named task: g++ 12 mishandles temporaries that live across a co_await.
  QCoro::Task<std::shared_ptr<SshIdentity>> loading = runOffThread(identityLoader(), [path, passphrase] {
    return std::make_shared<SshIdentity>(SshIdentity::load(path, passphrase));
  });
  std::shared_ptr<SshIdentity> identity = co_await loading;
  co_return identity;
}

QCoro::Task<std::optional<SshFailure>> SshTunnelTransport::_checkHostKey(SshHostKey key,
                                                                         SshTunnelConfig config) {
  const QString shown = _fingerprint(key.fingerprint.toLatin1());
  emitNotice(QStringLiteral("SSH: ключ хоста %1 %2").arg(key.type, shown));
  // The user's own known_hosts speaks first: what ssh trusts is trusted, what it would refuse
  // is refused. It is never written; a gateway not found there goes to this program's store.
  switch (key.recorded) {
    case SshHostKey::Recorded::same:
      co_return std::nullopt;
    case SshHostKey::Recorded::different:
      co_return SshFailure{SshFailure::Kind::protocol, _recordedKeyRefusal(key)};
    case SshHostKey::Recorded::absent:
      break;
  }
  // The trusted-keys file is read, and written with fsync under a lock, off the event loop.
  // Named arguments: g++ 12 destroys temporaries of a co_await expression twice.
  const QString file = KnownHosts::defaultFilePath();
  const TrustedHostKey seen{trimmed(config.sshHost), config.sshPort, key.type, shown};
  const HostKeyCheck check = co_await KnownHosts::checkOffLoop(file, seen);
  switch (check.outcome) {
    case HostKeyCheck::Outcome::known:
    case HostKeyCheck::Outcome::newlyTrusted:
      co_return std::nullopt;
    case HostKeyCheck::Outcome::mismatch:
      co_return SshFailure{SshFailure::Kind::protocol,
                           HostKeyRefusal{check.trusted.keyType, check.trusted.fingerprint, key.type, shown}.reason()};
    case HostKeyCheck::Outcome::failed:
      break;
  }
  // A damaged file or a key that cannot be stored refuses the tunnel rather than trust blindly.
  co_return SshFailure{SshFailure::Kind::protocol, check.error};
}

QString SshTunnelTransport::_recordedKeyRefusal(const SshHostKey& key) {
  return QStringLiteral(
             "ключ хоста не совпадает с записанным в ~/.ssh/known_hosts (%1 %2); шлюз предъявил %3 %4. "
             "Если ключ шлюза сменился законно, удалите старую запись: ssh-keygen -R ИМЯ_ШЛЮЗА")
      .arg(key.recordedType, _fingerprint(key.recordedFingerprint.toLatin1()), key.type,
           _fingerprint(key.fingerprint.toLatin1()));
}

void SshTunnelTransport::_startLocalListener(const SshTunnelConfig& config) {
  auto* listener = new QTcpServer(this);
  // Bound to the loopback address, so programs on other machines cannot reach the port.
  if (!listener->listen(QHostAddress::LocalHost, quint16(config.localPort))) {
    emitNotice(QStringLiteral("Не удалось занять локальный порт %1: %2")
                   .arg(config.localPort)
                   .arg(listener->errorString()));
    delete listener;
    return;
  }
  _listener = listener;
  // One signal may stand for several waiting connections, hence the loop that takes them until
  // none is left.
  connect(listener, &QTcpServer::newConnection, this, [this, listener, config] {
    while (QTcpSocket* socket = listener->nextPendingConnection()) _pipeLocal(socket, config);
  });
  emitNotice(QStringLiteral("Локальный порт 127.0.0.1:%1 проброшен").arg(config.localPort));
}

QCoro::Task<> SshTunnelTransport::_pipeLocal(QTcpSocket* rawSocket, SshTunnelConfig config) {
  QPointer<QTcpSocket> socket = rawSocket;
  socket->setParent(this);
  // Read ahead only a little: what the client sends beyond that waits in the system until the
  // forward has room, so a client that floods a slow target slows down instead of filling us.
  socket->setReadBufferSize(kLocalReadAheadBytes);
  QPointer<SshConnection> connection = _connection;
  if (!connection) {
    socket->abort();
    socket->deleteLater();
    co_return;
  }
  const QString name = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
  _localClients.push_back(LocalClient{socket, nullptr, name});

  QPointer<SshTunnelTransport> self(this);
  const QString targetHost = trimmed(config.targetHost);
  const SshForwardOpening opening = co_await connection->openForward(targetHost, config.targetPort);
  if (!self || !socket || !connection || _connection != connection) {
    if (opening.forward) opening.forward->destroy();
    co_return;
  }
  if (opening.failure) {
    emitNotice(QStringLiteral("Локальный клиент %1: %2").arg(name, _describe(*opening.failure)));
    _dropLocalClient(socket, false);
    co_return;
  }
  SshForward* forward = opening.forward;
  for (auto& client : _localClients) {
    if (client.socket == socket) client.forward = forward;
  }
  emitNotice(QStringLiteral("Локальный клиент %1 подключён к туннелю").arg(name));

  // Bytes from the target go to the local program only, never to the terminal. While the program
  // does not read, its backlog grows to the bound; then the forward stops taking from the target.
  connect(forward, &SshForward::received, socket, [socket, forward](const QByteArray& bytes) {
    if (!socket) return;
    socket->write(bytes);
    // Qt's socket hands the system one buffered piece per turn of the event loop, and a turn is
    // long while the terminal takes a flood: what the system takes now goes now, all of it.
    socket->flush();
    if (socket->bytesToWrite() >= kLocalBacklogLimitBytes) forward->pauseReceiving();
  });
  connect(socket, &QTcpSocket::bytesWritten, forward, [socket, forward] {
    // Room came back in the system: the rest goes along with the piece just written.
    if (socket) socket->flush();
    if (socket && forward->receivingPaused() &&
        socket->bytesToWrite() <= kLocalBacklogLimitBytes / 2) {
      forward->resumeReceiving();
    }
  });
  const auto forwardGone = [this, socket] {
    for (auto& client : _localClients) {
      if (client.socket == socket) client.forwardEnded = true;
    }
    // What the target sent before it closed is still written out, then the program is let go.
    if (socket) socket->disconnectFromHost();
  };
  connect(forward, &SshForward::ended, this, forwardGone);
  connect(forward, &SshForward::failed, this, forwardGone);
  // The program's bytes go into the forward as far as its outbox has room; the rest waits for
  // `writable`.
  const auto feed = [socket, forward] {
    while (socket && forward->isOpen() && forward->hasWriteRoom() && socket->bytesAvailable() > 0) {
      forward->write(socket->read(kSocketReadChunkBytes));
    }
  };
  connect(socket, &QTcpSocket::readyRead, forward, feed);
  connect(forward, &SshForward::writable, socket, feed);
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    bool forwardEnded = false;
    for (const auto& client : _localClients) {
      if (client.socket == socket) forwardEnded = client.forwardEnded;
    }
    _dropLocalClient(socket, !forwardEnded);
  });
  connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
    // A normal end is followed by `disconnected`; anything else drops the client silently.
    if (error != QAbstractSocket::RemoteHostClosedError) _dropLocalClient(socket, false);
  });
  // Bytes the program sent while the forward was being opened.
  feed();
}

void SshTunnelTransport::_dropLocalClient(QTcpSocket* socket, bool announce) {
  const auto it = std::find_if(_localClients.begin(), _localClients.end(),
                               [socket](const LocalClient& client) { return client.socket == socket; });
  // Several signals can report the same end; whichever comes second finds no entry and does
  // nothing.
  if (it == _localClients.end()) return;
  const LocalClient client = *it;
  // The entry goes before the forward and socket are touched, so a signal from either finds the
  // client already gone. The copy keeps its name for the notice.
  _localClients.erase(it);
  if (client.forward) client.forward->destroy();
  if (client.socket) {
    client.socket->disconnect(this);
    client.socket->abort();
    // Deferred, because this often runs inside a signal of the very socket.
    client.socket->deleteLater();
  }
  if (announce) emitNotice(QStringLiteral("Локальный клиент %1 отключился").arg(client.name));
}

void SshTunnelTransport::_handleDrop(std::optional<QString> reason) {
  // The first report wins. A broken connection can make both the forward and the connection speak
  // up; the second call finds `_connection` null and cannot overwrite the status.
  if (disposed() || _closing || !_connection) return;
  if (_mainForward) _mainForward->destroy();
  _mainForward = nullptr;
  _failWaitingSenders();
  _stopLocalListener();
  SshConnection* connection = _connection;
  // Cleared before `close()`, so that a signal sent from within it is ignored.
  _connection = nullptr;
  connection->close();
  connection->deleteLater();
  if (!reason) {
    emitNotice(QStringLiteral("Туннель закрыт удалённой стороной"));
    setStatus(LinkState::idle);
  } else {
    emitNotice(QStringLiteral("Туннель оборван: ") + *reason);
    setStatus(LinkState::error, *reason);
  }
}

void SshTunnelTransport::_stopLocalListener() {
  // Takes the whole list first, so no handler can change it during the loop. Clients dropped here
  // get no notice of their own.
  const auto clients = std::exchange(_localClients, {});
  for (const LocalClient& client : clients) {
    if (client.forward) client.forward->destroy();
    if (client.socket) {
      client.socket->disconnect(this);
      client.socket->abort();
      client.socket->deleteLater();
    }
  }
  if (_listener) {
    _listener->close();
    _listener->deleteLater();
    _listener = nullptr;
  }
}

QCoro::Task<qint64> SshTunnelTransport::send(QByteArray bytes) {
  if (!_mainForward || !_mainForward->isOpen()) throw TransportStateError(kNotOpen);
  // What the target has not taken yet, in the forward and in the sends waiting for it, stays
  // within the send queue's bound: past it a send is refused whole, until the target reads.
  const qint64 size = bytes.size();
  if (!sendQueueTakes(queuedSendBytes(), size)) throw SendQueueFullError();
  // Sends go out in the order they were made. While the forward's outbox is full (the target
  // reads slower than the terminal sends), a send waits for room instead of queueing more.
  QPointer<SshTunnelTransport> self(this);
  const quint64 generation = _sendGeneration;
  const quint64 ticket = _nextSendTicket++;
  _waitingSendBytes += size;
  while (ticket != _servingSendTicket || !_mainForward->hasWriteRoom()) {
    co_await SendWait{this};
    if (!self) throw TransportStateError(kNotOpen);
    if (generation != _sendGeneration) throw TransportStateError(kNotOpen);  // count reset
    if (!_mainForward || !_mainForward->isOpen()) {
      _waitingSendBytes -= size;
      throw TransportStateError(kNotOpen);
    }
  }
  _waitingSendBytes -= size;
  ++_servingSendTicket;
  _mainForward->write(bytes);
  // The next one in line may have room now.
  if (!_sendWaiters.empty()) _wakeSenders();
  co_return bytes.size();
}

// Wakes all waiters, not just the next in line; those whose turn has not come wait again and land
// in the fresh list.
void SshTunnelTransport::_wakeSenders() {
  // Resumed from the loop, never inside the call that made room.
  for (std::coroutine_handle<> waiter : std::exchange(_sendWaiters, {})) {
    // Queued on the application object, not on `this`: calls queued on a deleted transport would
    // be discarded, and its senders would never resume to report their failure.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }
}

void SshTunnelTransport::_failWaitingSenders() {
  ++_sendGeneration;
  _waitingSendBytes = 0;
  _nextSendTicket = 0;
  _servingSendTicket = 0;
  _wakeSenders();
}

// Sums both directions for the local clients: bytes in the socket's buffers, in the forward's
// queues and those libssh holds while receiving is paused.
qint64 SshTunnelTransport::localBacklogBytes() const {
  qint64 total = 0;
  for (const LocalClient& client : _localClients) {
    if (client.socket) total += client.socket->bytesToWrite() + client.socket->bytesAvailable();
    if (client.forward) {
      total += client.forward->pendingWrite() + client.forward->pendingReceive() +
               client.forward->heldByLibrary();
    }
  }
  return total;
}

qint64 SshTunnelTransport::queuedSendBytes() const {
  return (_mainForward ? _mainForward->pendingWrite() : 0) + _waitingSendBytes;
}

qint64 SshTunnelTransport::mainBacklogBytes() const {
  if (!_mainForward) return 0;
  return _mainForward->pendingWrite() + _mainForward->pendingReceive() +
         _mainForward->heldByLibrary();
}

QCoro::Task<> SshTunnelTransport::close() {
  // These are set before anything is aborted, because the aborts below can resume an attempt's
  // coroutine, which must then see that it is overtaken.
  _closing = true;
  _opening = false;
  ++_attempt;
  if (_gatewaySocket) _gatewaySocket->abort();
  if (SshConnection* pending = _pending) {
    _pending = nullptr;
    // Closed but not deleted here: the attempt still waiting on it deletes it through its
    // `Discard` guard.
    pending->close();
  }
  _stopLocalListener();
  if (_mainForward) _mainForward->destroy();
  _mainForward = nullptr;
  _failWaitingSenders();
  // The notice appears only if a tunnel was really open; the idle status is set in either case
  // unless the object is disposed.
  if (SshConnection* connection = std::exchange(_connection, nullptr)) {
    connection->close();
    connection->deleteLater();
    emitNotice(QStringLiteral("Туннель закрыт"));
  }
  if (!disposed()) setStatus(LinkState::idle);
  co_return;
}

}  // namespace quorl
