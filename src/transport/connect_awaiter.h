// Waiting for a TCP socket to connect, resumed from the event loop.
#pragma once

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace quorl {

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
    _timer->setTimerType(Qt::PreciseTimer);  // never gives up before the time-out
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

}  // namespace quorl
