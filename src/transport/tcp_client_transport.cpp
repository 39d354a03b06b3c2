#include "transport/tcp_client_transport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <coroutine>
#include <memory>

#include <cerrno>
#include <fcntl.h>

#include "transport/connect_awaiter.h"
#include "transport/socket_stream.h"

namespace quorl {

namespace {

const QString kNoConnection = QStringLiteral("Нет соединения");
const QString kTimedOut = QStringLiteral("Время ожидания соединения истекло");

void destroySocket(QTcpSocket* socket) {
  if (!socket) return;
  socket->disconnect();
  socket->abort();
  socket->deleteLater();
}

}  // namespace

TcpClientTransport::TcpClientTransport(TcpClientConfig config, QObject* parent)
    : BaseTransport(parent), _config(std::move(config)) {
  _retryTimer.setSingleShot(true);
  _retryTimer.setTimerType(Qt::PreciseTimer);  // a retry never comes early
  connect(&_retryTimer, &QTimer::timeout, this, [this] {
    if (disposed() || _closing) return;
    open();  // runs on by itself; it never throws
  });
}

TcpClientTransport::~TcpClientTransport() {
  _retryTimer.stop();
  if (_socket) _socket->disconnect(this);
}

qint64 TcpClientTransport::queuedSendBytes() const { return _socket ? _socket->unsentBytes() : 0; }

bool TcpClientTransport::retryPending() const { return _retryTimer.isActive(); }

QString TcpClientTransport::_describe(const QAbstractSocket& socket) {
  // Qt's message for a socket error is the system's own text; there is no second part to add.
  QString text = socket.errorString();
  if (text.isEmpty()) text = QStringLiteral("Ошибка сокета %1").arg(int(socket.error()));
  return text;
}

QString TcpClientTransport::_retryMessage(int delayMs) {
  return QStringLiteral("через ") + QString::number(delayMs / 1000.0, 'f', 1) +
         QStringLiteral(" с");
}

QCoro::Task<> TcpClientTransport::open() {
  // Connected, an attempt already under way, or disposed (a disposed transport is not reused).
  if (_socket || _pending || disposed()) co_return;
  _closing = false;
  _retryTimer.stop();
  setStatus(LinkState::connecting);

  QPointer<TcpClientTransport> self(this);
  const quint64 attempt = ++_attempt;
  auto* socket = new QTcpSocket(this);
  _pending = socket;
  socket->connectToHost(QString::fromStdString(_config.host), quint16(_config.port));
  const ConnectOutcome outcome = co_await ConnectAwaiter(socket, _connectTimeout);
  if (!self) co_return;  // the transport, and the socket with it, are gone
  if (_pending == socket) _pending = nullptr;

  // The user gave up meanwhile, or a newer attempt took over: end without a word.
  if (disposed() || _closing || attempt != _attempt) {
    destroySocket(socket);
    co_return;
  }

  if (outcome != ConnectOutcome::connected) {
    QString description;
    if (outcome == ConnectOutcome::timedOut) {
      description = kTimedOut;
    } else if (socket->error() != QAbstractSocket::UnknownSocketError) {
      description = _describe(*socket);
    } else {
      description = QStringLiteral("Соединение прервано");
    }
    destroySocket(socket);
    setStatus(LinkState::error, description);
    emitNotice(QStringLiteral("Не удалось подключиться: ") + description);
    _scheduleReconnect();
    co_return;
  }

  socket->setSocketOption(QAbstractSocket::LowDelayOption, _config.noDelay ? 1 : 0);
  const QString connectedNotice = QStringLiteral("Подключено к %1:%2 (локальный порт %3)")
                                      .arg(socket->peerAddress().toString())
                                      .arg(socket->peerPort())
                                      .arg(socket->localPort());
  // From here on the connection is read and written on its own descriptor (a duplicate, so
  // that letting the QTcpSocket go does not close it). Bytes or an end that Qt saw between the
  // connect and this point had no listener yet; they are handed on below.
  const QByteArray early = socket->readAll();
  const bool stillConnected = socket->state() == QAbstractSocket::ConnectedState;
  std::optional<QString> earlyEnd;
  if (!stillConnected && socket->error() != QAbstractSocket::RemoteHostClosedError &&
      socket->error() != QAbstractSocket::UnknownSocketError) {
    earlyEnd = _describe(*socket);
  }
  int descriptor = -1;
  if (stillConnected) {
    descriptor = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
      const QString description = SocketStream::describeError(errno);
      destroySocket(socket);
      setStatus(LinkState::error, description);
      emitNotice(QStringLiteral("Не удалось подключиться: ") + description);
      _scheduleReconnect();
      co_return;
    }
  }
  destroySocket(socket);

  if (descriptor >= 0) _adopt(descriptor);
  setStatus(LinkState::connected, std::nullopt, 1);
  emitNotice(connectedNotice);
  emitData(early);
  if (!stillConnected) _reportDrop(earlyEnd);
}

void TcpClientTransport::_adopt(int descriptor) {
  auto* stream = new SocketStream(descriptor, this);
  _socket = stream;
  connect(stream, &SocketStream::received, this, [this, stream](const QByteArray& bytes) {
    if (stream == _socket) emitData(bytes);
  });
  connect(stream, &SocketStream::closedByPeer, this, [this, stream] {
    if (stream == _socket) _handleDrop(std::nullopt);
  });
  connect(stream, &SocketStream::failed, this, [this, stream](const QString& description) {
    if (stream == _socket) _handleDrop(description);
  });
}

void TcpClientTransport::_releaseSocket() {
  SocketStream* stream = _socket;
  _socket = nullptr;
  if (!stream) return;
  stream->disconnect(this);
  stream->abort();
  stream->deleteLater();
}

void TcpClientTransport::_handleDrop(std::optional<QString> reason) {
  if (disposed() || _closing || !_socket) return;
  _releaseSocket();
  _reportDrop(std::move(reason));
}

void TcpClientTransport::_reportDrop(std::optional<QString> reason) {
  emitNotice(reason ? QStringLiteral("Соединение потеряно: ") + *reason
                    : QStringLiteral("Удалённая сторона закрыла соединение"));
  if (_config.autoReconnect) {
    _scheduleReconnect();
  } else if (reason) {
    setStatus(LinkState::error, *reason);
  } else {
    setStatus(LinkState::idle);
  }
}

void TcpClientTransport::_scheduleReconnect() {
  if (!_config.autoReconnect || disposed() || _closing) return;
  setStatus(LinkState::reconnecting, _retryMessage(_config.reconnectDelayMs));
  _retryTimer.stop();
  _retryTimer.start(std::max(0, _config.reconnectDelayMs));
}

QCoro::Task<> TcpClientTransport::close() {
  _closing = true;
  _retryTimer.stop();
  // An attempt under way is abandoned now; it ends silently when it resumes.
  if (_pending) {
    QTcpSocket* pending = _pending;
    _pending = nullptr;
    ++_attempt;
    pending->abort();
  }
  if (_socket) {
    _releaseSocket();
    emitNotice(QStringLiteral("Соединение закрыто"));
  }
  setStatus(LinkState::idle);
  co_return;
}

QCoro::Task<qint64> TcpClientTransport::send(QByteArray bytes) {
  if (!_socket) throw TransportStateError(kNoConnection);
  // A peer that does not read leaves what it is sent in the socket's queue; past the queue's
  // bound a send is refused whole (nothing of it written) until the peer takes the rest.
  if (!_socket->takes(bytes.size())) throw SendQueueFullError();
  // One `send` now; whatever the system does not take goes out when the socket can take more.
  // A failure shows later as a drop.
  _socket->write(bytes);
  co_return bytes.size();
}

}  // namespace quorl
