#include "transport/tcp_server_transport.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <coroutine>

#include "transport/tcp_client_transport.h"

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

void destroySocket(QTcpSocket* socket) {
  socket->disconnect();
  socket->abort();
  socket->deleteLater();
}

}  // namespace

TcpServerTransport::TcpServerTransport(TcpServerConfig config, QObject* parent)
    : BaseTransport(parent), _config(std::move(config)) {}

TcpServerTransport::~TcpServerTransport() {
  for (auto& client : _clients) client.socket->disconnect(this);
  if (_server) _server->disconnect(this);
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

bool TcpServerTransport::listening() const { return _server && _server->isListening(); }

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

  BindTarget target = _resolveBind(QString::fromStdString(_config.bindAddress));
  QString failure;
  if (!target.hostName.isEmpty()) {
    const QHostInfo info = co_await HostLookup(target.hostName);
    if (!self) co_return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
      failure = info.errorString();
      if (failure.isEmpty()) failure = QStringLiteral("Host not found");
    } else {
      target.address = info.addresses().first();
    }
  }
  _opening = false;
  if (disposed()) co_return;

  auto* server = new QTcpServer(this);
  if (failure.isEmpty() && !server->listen(target.address, quint16(_config.port))) {
    failure = server->errorString();
  }
  if (!failure.isEmpty()) {
    delete server;
    setStatus(LinkState::error, failure);
    emitNotice(QStringLiteral("Не удалось занять порт: ") + failure);
    co_return;
  }

  _server = server;
  connect(server, &QTcpServer::newConnection, this, [this, server] {
    while (server == _server && server->hasPendingConnections())
      _onClient(server->nextPendingConnection());
  });
  connect(server, &QTcpServer::acceptError, this, [this, server] {
    if (server == _server) setStatus(LinkState::error, server->errorString());
  });
  setStatus(LinkState::listening);
  emitNotice(QStringLiteral("Слушаю %1:%2")
                 .arg(server->serverAddress().toString())
                 .arg(server->serverPort()));
}

void TcpServerTransport::_onClient(QTcpSocket* socket) {
  if (!socket) return;
  if (disposed()) {
    destroySocket(socket);
    return;
  }
  socket->setParent(this);
  const QString name = socket->peerAddress().toString() + QLatin1Char(':') +
                       QString::number(socket->peerPort());
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket->setReadBufferSize(kSocketReadChunkBytes);
  _clients.push_back({socket, name});
  connect(socket, &QIODevice::readyRead, this, [this, socket] { emitData(socket->readAll()); });
  connect(socket, &QAbstractSocket::errorOccurred, this,
          [this, socket, name] { _dropClient(socket, name); });
  connect(socket, &QAbstractSocket::disconnected, this,
          [this, socket, name] { _dropClient(socket, name); });
  emitNotice(QStringLiteral("Клиент ") + name + QStringLiteral(" подключился"));
  _refreshStatus();
  // A client may have sent and left before it was accepted.
  if (socket->bytesAvailable() > 0) emitData(socket->readAll());
  if (socket->state() != QAbstractSocket::ConnectedState) _dropClient(socket, name);
}

void TcpServerTransport::_dropClient(QTcpSocket* socket, const QString& name) {
  const auto it = std::find_if(_clients.begin(), _clients.end(),
                               [socket](const Client& c) { return c.socket == socket; });
  if (it == _clients.end()) return;  // already dropped: an error followed by the end
  _clients.erase(it);
  // What the socket still buffers was received before the drop.
  if (socket->bytesAvailable() > 0) emitData(socket->readAll());
  destroySocket(socket);
  if (disposed()) return;
  emitNotice(QStringLiteral("Клиент ") + name + QStringLiteral(" отключился"));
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
  std::vector<QTcpSocket*> targets;
  if (_config.broadcast) {
    for (const auto& client : _clients) targets.push_back(client.socket);
  } else {
    targets.push_back(_clients.back().socket);
  }
  // A failed write is not this call's concern: that client's own signals drop it.
  for (QTcpSocket* socket : targets) {
    socket->write(bytes);
    socket->flush();  // out now, not at the next turn of the event loop
  }
  co_return bytes.size();
}

QCoro::Task<> TcpServerTransport::close() {
  _opening = false;
  if (_server) _server->disconnect(this);
  std::vector<Client> clients;
  clients.swap(_clients);
  for (const auto& client : clients) destroySocket(client.socket);
  if (_server) {
    QTcpServer* server = _server;
    _server = nullptr;
    server->close();
    server->deleteLater();
    emitNotice(QStringLiteral("Сервер остановлен"));
  }
  setStatus(LinkState::idle);
  co_return;
}

}  // namespace quorl
