#include "transport/tcp_server_transport.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <coroutine>
#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transport/listen_set.h"
#include "transport/socket_stream.h"

namespace quorl {

namespace {

const QString kNoClients = QStringLiteral("Нет подключённых клиентов");

// Resolves a host name without blocking the event loop.
class HostLookup {
 public:
  explicit HostLookup(QString name) : _name(std::move(name)) {}
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    QHostInfo::lookupHost(_name, QCoreApplication::instance(),
                          [this, handle](const QHostInfo& info) {
                            _info = info;
                            handle.resume();
                          });
  }
  QHostInfo await_resume() const { return _info; }

 private:
  QString _name;
  QHostInfo _info;
};

void destroyStream(SocketStream* stream) {
  stream->disconnect();
  stream->abort();
  stream->deleteLater();
}

// "address:port" of the far end of a connected descriptor.
QString peerName(int descriptor) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return QStringLiteral("?");
  quint16 port = 0;
  if (address.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  } else if (address.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  const QHostAddress host(reinterpret_cast<const sockaddr*>(&address));
  return host.toString() + QLatin1Char(':') + QString::number(port);
}

}  // namespace

TcpServerTransport::TcpServerTransport(TcpServerConfig config, QObject* parent)
    : BaseTransport(parent), _config(std::move(config)) {
  _acceptRetry.setSingleShot(true);
  _acceptRetry.setTimerType(Qt::PreciseTimer);
  connect(&_acceptRetry, &QTimer::timeout, this, [this] { _setAccepting(true); });
}

TcpServerTransport::~TcpServerTransport() {
  _acceptRetry.stop();
  for (auto& client : _clients) client.stream->disconnect(this);
  for (auto& listener : _listeners) listener.server->disconnect(this);
}

BindTarget TcpServerTransport::_resolveBind(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String("0.0.0.0") || trimmed == QLatin1String("*"))
    return {QHostAddress(QHostAddress::AnyIPv4), {}};
  // Qt's dual-stack "any" is the IPv6 wildcard without the IPv6-only flag.
  if (trimmed == QLatin1String("::")) return {QHostAddress(QHostAddress::Any), {}};
  QHostAddress literal;
  if (literal.setAddress(trimmed)) return {literal, {}};
  return {{}, trimmed};
}

bool TcpServerTransport::listening() const { return !_listeners.empty(); }

QList<QHostAddress> TcpServerTransport::boundAddresses() const {
  QList<QHostAddress> addresses;
  for (const auto& listener : _listeners) addresses << listener.server->serverAddress();
  return addresses;
}

QStringList TcpServerTransport::peers() const {
  QStringList names;
  names.reserve(qsizetype(_clients.size()));
  for (const auto& client : _clients) names << client.name;
  return names;
}

QCoro::Task<> TcpServerTransport::open() {
  if (listening() || _opening || disposed()) co_return;
  _opening = true;
  setStatus(LinkState::connecting);
  QPointer<TcpServerTransport> self(this);

  const BindTarget target = _resolveBind(QString::fromStdString(_config.bindAddress));
  QList<QHostAddress> addresses;
  QString failure;
  if (target.hostName.isEmpty()) {
    addresses << target.address;
  } else {
    const QHostInfo info = co_await HostLookup(target.hostName);
    if (!self) co_return;
    addresses = distinctAddresses(info.addresses());
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
      failure = info.errorString();
      if (failure.isEmpty()) failure = QStringLiteral("Узел не найден");
    }
  }
  _opening = false;
  if (disposed()) co_return;

  ListenSet bound;
  if (failure.isEmpty()) {
    bound = listenOnEvery(addresses, quint16(_config.port), this);
    failure = bound.failure;
  }
  if (!failure.isEmpty()) {
    setStatus(LinkState::error, failure);
    emitNotice(QStringLiteral("Не удалось занять порт: ") + failure);
    co_return;
  }

  _acceptFailureShown = false;
  for (QTcpServer* server : bound.servers) {
    // Clients are accepted here rather than by QTcpServer, which after one failed accept takes
    // every later "nothing waiting" for the same failure and stops accepting.
    server->pauseAccepting();
    auto* notifier = new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] { _acceptClients(notifier); });
    // Armed by a call of its own: the accept loop may later run with no descriptor to spare, and
    // UBSan's first type check of a class needs one.
    notifier->setEnabled(true);
    _listeners.push_back({server, notifier});
  }
  setStatus(LinkState::listening);
  for (const QTcpServer* server : bound.servers) {
    // Qt names the dual-stack wildcard (bound from "::") 0.0.0.0; it is the IPv6 one.
    const QHostAddress address = server->serverAddress();
    const QString shown = address.protocol() == QAbstractSocket::AnyIPProtocol
                              ? QStringLiteral("::")
                              : address.toString();
    emitNotice(QStringLiteral("Слушаю %1:%2").arg(shown).arg(server->serverPort()));
  }
  for (const QString& skipped : bound.skipped)
    emitNotice(QStringLiteral("Адрес пропущен: ") + skipped);
}

void TcpServerTransport::_setAccepting(bool on) {
  for (auto& listener : _listeners) listener.notifier->setEnabled(on);
}

// Accepts what waits, a bounded number per event so that a flood of connections cannot hold the
// event loop. Running out of descriptors or memory passes: the clients stay in the backlog, and
// accepting pauses for a moment instead of spinning on a listener that stays readable. Any other
// failure is the listening socket's error.
void TcpServerTransport::_acceptClients(QSocketNotifier* notifier) {
  constexpr int kAcceptsPerEvent = 16;
  for (int i = 0; i < kAcceptsPerEvent && listening() && notifier->isEnabled(); ++i) {
    const int descriptor = ::accept4(int(notifier->socket()), nullptr, nullptr,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      _onClient(descriptor);
      continue;
    }
    const int error = errno;
    switch (error) {
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
        return;
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;  // that one client is gone; others may wait
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        _setAccepting(false);
        if (!_acceptFailureShown) {
          _acceptFailureShown = true;
          emitNotice(QStringLiteral("Не удалось принять клиента: ") +
                     SocketStream::describeError(error));
        }
        _acceptRetry.start(kAcceptRetryMs);
        return;
      default:
        notifier->setEnabled(false);
        setStatus(LinkState::error, SocketStream::describeError(error));
        return;
    }
  }
}

void TcpServerTransport::_onClient(int descriptor) {
  _acceptFailureShown = false;
  if (disposed() || !listening()) {
    ::close(descriptor);
    return;
  }
  const QString name = peerName(descriptor);
  if (int(_clients.size()) >= kMaxClients) _dropLongestIdle(name);
  const int one = 1;
  ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto* stream = new SocketStream(descriptor, this);
  _clients.push_back({stream, name, Clock::now()});
  const QString gone = QStringLiteral("Клиент ") + name + QStringLiteral(" отключился");
  connect(stream, &SocketStream::received, this, [this, stream](const QByteArray& bytes) {
    // Clients are few (kMaxClients); finding this one costs less than the chunk's delivery.
    for (Client& client : _clients) {
      if (client.stream == stream) {
        client.lastReceived = Clock::now();
        break;
      }
    }
    emitData(bytes);
  });
  connect(stream, &SocketStream::closedByPeer, this, [this, stream, gone] { _dropClient(stream, gone); });
  connect(stream, &SocketStream::failed, this, [this, stream, gone] { _dropClient(stream, gone); });
  emitNotice(QStringLiteral("Клиент ") + name + QStringLiteral(" подключился"));
  _refreshStatus();
}

void TcpServerTransport::_dropLongestIdle(const QString& newcomer) {
  if (_clients.empty()) return;
  // The earliest time wins; among equal times the one that connected first.
  const auto idlest = std::min_element(
      _clients.begin(), _clients.end(),
      [](const Client& a, const Client& b) { return a.lastReceived < b.lastReceived; });
  _dropClient(idlest->stream,
              QStringLiteral("Клиент %1 отключён: уже подключено %2 клиента, а он дольше всех "
                             "ничего не присылал; место отдано клиенту %3")
                  .arg(idlest->name)
                  .arg(kMaxClients)
                  .arg(newcomer));
}

void TcpServerTransport::_dropClient(SocketStream* stream, const QString& notice) {
  const auto it = std::find_if(_clients.begin(), _clients.end(),
                               [stream](const Client& c) { return c.stream == stream; });
  if (it == _clients.end()) return;  // already dropped
  _clients.erase(it);
  destroyStream(stream);
  if (disposed()) return;
  emitNotice(notice);
  _refreshStatus();
}

void TcpServerTransport::_refreshStatus() {
  if (!listening()) return;
  const int count = int(_clients.size());
  if (count > 0) {
    setStatus(LinkState::connected, std::nullopt, count);
  } else {
    setStatus(LinkState::listening, std::nullopt, 0);
  }
}

QCoro::Task<qint64> TcpServerTransport::send(QByteArray bytes) {
  if (_clients.empty()) throw TransportStateError(kNoClients);
  std::vector<Client> targets;
  if (_config.broadcast) {
    targets = _clients;
  } else {
    targets.push_back(_clients.back());
  }
  // A failed write is not this call's concern: that client's own signals drop it. A client that
  // does not take what it is sent is dropped before its queue grows without end.
  for (const Client& target : targets) {
    target.stream->write(bytes);
    if (target.stream->overBound()) {
      _dropClient(target.stream,
                  QStringLiteral("Клиент %1 отключён: не забирает данные (в очереди больше %2 МБ)")
                      .arg(target.name)
                      .arg(kSendQueueLimitBytes / (1024 * 1024)));
    }
  }
  co_return bytes.size();
}

QCoro::Task<> TcpServerTransport::close() {
  _opening = false;
  _acceptRetry.stop();
  std::vector<Listener> listeners;
  listeners.swap(_listeners);
  for (const auto& listener : listeners) {
    listener.notifier->setEnabled(false);
    listener.notifier->deleteLater();
    listener.server->disconnect(this);
  }
  std::vector<Client> clients;
  clients.swap(_clients);
  for (const auto& client : clients) destroyStream(client.stream);
  if (!listeners.empty()) {
    for (const auto& listener : listeners) {
      listener.server->close();
      listener.server->deleteLater();
    }
    emitNotice(QStringLiteral("Сервер остановлен"));
  }
  setStatus(LinkState::idle);
  co_return;
}

}  // namespace quorl
