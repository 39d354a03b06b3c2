#include "transport/tcp_client_transport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <coroutine>
#include <memory>

namespace quorl {

namespace {

const QString kNoConnection = QStringLiteral("Нет соединения");
const QString kTimedOut = QStringLiteral("Connection timed out");

enum class ConnectOutcome { connected, failed, timedOut, aborted };

// Waits for the first of: the socket connects, reports an error, falls back to the unconnected
// state (aborted) or is destroyed, or the time-out passes. Races the error signal against the
// time-out so that a refused port is reported at once. The coroutine is resumed from the event
// loop, never from inside one of the socket's own signals, so it may destroy the socket.
class ConnectAwaiter {
 public:
  ConnectAwaiter(QTcpSocket* socket, std::chrono::milliseconds timeout)
      : _socket(socket), _timeout(timeout) {}

  bool await_ready() const { return false; }

  void await_suspend(std::coroutine_handle<> handle) {
    _watch = std::make_unique<QObject>();
    auto* watch = _watch.get();
    auto finish = [this, watch, handle](ConnectOutcome outcome) {
      if (_finished) return;
      _finished = true;
      _outcome = outcome;
      if (_socket) QObject::disconnect(_socket, nullptr, watch, nullptr);
      _timer->stop();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    };
    QObject::connect(_socket, &QAbstractSocket::connected, watch,
                     [finish] { finish(ConnectOutcome::connected); });
    QObject::connect(_socket, &QAbstractSocket::errorOccurred, watch,
                     [finish] { finish(ConnectOutcome::failed); });
    QObject::connect(_socket, &QAbstractSocket::stateChanged, watch,
                     [finish](QAbstractSocket::SocketState state) {
                       if (state == QAbstractSocket::UnconnectedState)
                         finish(ConnectOutcome::aborted);
                     });
    QObject::connect(_socket, &QObject::destroyed, watch,
                     [this, finish] {
                       _socket = nullptr;
                       finish(ConnectOutcome::aborted);
                     });
    _timer = std::make_unique<QTimer>();
    _timer->setSingleShot(true);
    QObject::connect(_timer.get(), &QTimer::timeout, watch,
                     [finish] { finish(ConnectOutcome::timedOut); });
    _timer->start(_timeout);
  }

  ConnectOutcome await_resume() const { return _outcome; }

 private:
  QTcpSocket* _socket;
  std::chrono::milliseconds _timeout;
  std::unique_ptr<QObject> _watch;  // context of the connections; gone with the awaiter
  std::unique_ptr<QTimer> _timer;
  bool _finished = false;
  ConnectOutcome _outcome = ConnectOutcome::aborted;
};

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
  connect(&_retryTimer, &QTimer::timeout, this, [this] {
    if (disposed() || _closing) return;
    open();  // runs on by itself; it never throws
  });
}

TcpClientTransport::~TcpClientTransport() {
  _retryTimer.stop();
  if (_socket) _socket->disconnect(this);
}

bool TcpClientTransport::retryPending() const { return _retryTimer.isActive(); }

QString TcpClientTransport::_describe(const QAbstractSocket& socket) {
  // Qt's message for a socket error is the system's own text; there is no second part to add.
  QString text = socket.errorString();
  if (text.isEmpty()) text = QStringLiteral("Socket error %1").arg(int(socket.error()));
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
      description = QStringLiteral("Connection aborted");
    }
    destroySocket(socket);
    setStatus(LinkState::error, description);
    emitNotice(QStringLiteral("Не удалось подключиться: ") + description);
    _scheduleReconnect();
    co_return;
  }

  socket->setSocketOption(QAbstractSocket::LowDelayOption, _config.noDelay ? 1 : 0);
  socket->setReadBufferSize(kSocketReadChunkBytes);
  _adopt(socket);
  setStatus(LinkState::connected, std::nullopt, 1);
  emitNotice(QStringLiteral("Подключено к %1:%2 (локальный порт %3)")
                 .arg(socket->peerAddress().toString())
                 .arg(socket->peerPort())
                 .arg(socket->localPort()));

  // Bytes or a close that arrived between the connect and this point had no listener yet.
  if (socket->bytesAvailable() > 0) emitData(socket->readAll());
  if (socket->state() != QAbstractSocket::ConnectedState) {
    const bool peerClosed = socket->error() == QAbstractSocket::RemoteHostClosedError ||
                            socket->error() == QAbstractSocket::UnknownSocketError;
    _handleDrop(peerClosed ? std::nullopt : std::optional<QString>(_describe(*socket)));
  }
}

void TcpClientTransport::_adopt(QTcpSocket* socket) {
  _socket = socket;
  connect(socket, &QIODevice::readyRead, this, [this, socket] {
    if (socket == _socket) emitData(socket->readAll());
  });
  connect(socket, &QAbstractSocket::errorOccurred, this,
          [this, socket](QAbstractSocket::SocketError error) {
            if (socket != _socket) return;
            // A peer's orderly close also arrives as an error; it is the end of the stream.
            if (error == QAbstractSocket::RemoteHostClosedError) {
              _handleDrop(std::nullopt);
            } else {
              _handleDrop(_describe(*socket));
            }
          });
  connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
    if (socket == _socket) _handleDrop(std::nullopt);
  });
}

void TcpClientTransport::_releaseSocket() {
  QTcpSocket* socket = _socket;
  _socket = nullptr;
  destroySocket(socket);
}

void TcpClientTransport::_handleDrop(std::optional<QString> reason) {
  if (disposed() || _closing || !_socket) return;
  // Whatever the socket still buffers was received before the drop.
  if (_socket->bytesAvailable() > 0) emitData(_socket->readAll());
  _releaseSocket();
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
  _socket->write(bytes);
  // Hands the bytes to the system now rather than at the next turn of the event loop; whatever
  // the system does not take at once goes out when the socket can take more.
  _socket->flush();
  co_return bytes.size();
}

}  // namespace quorl
