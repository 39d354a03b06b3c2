#include "transport/ssh_forward.h"

#include <algorithm>

#include "transport/ssh_connection.h"

namespace quorl {

SshForward::SshForward(SshConnection* connection, int id)
    : QObject(connection), _connection(connection), _id(id) {}

SshForward::~SshForward() {
  if (_connection && !_dead) _connection->_closeChannel(_id);
}

void SshForward::write(const QByteArray& bytes) {
  if (!isOpen() || bytes.isEmpty()) return;
  _pendingWrite += bytes.size();
  if (!hasWriteRoom()) _outboxWasFull = true;
  _connection->_writeChannel(_id, bytes);
}

void SshForward::resumeReceiving() {
  if (!_receivePaused) return;
  _receivePaused = false;
  // The waiting bytes are handed on outside the caller's own call.
  QMetaObject::invokeMethod(this, &SshForward::_deliver, Qt::QueuedConnection);
}

void SshForward::destroy() {
  if (_connection && !_dead) _connection->_closeChannel(_id);
  _detach();
  deleteLater();
}

void SshForward::_arrived(QByteArray bytes, RowTime arrived, qint64 held) {
  if (_dead) return;
  _held = held;
  _inboxBytes += bytes.size();
  _inbox.emplace_back(std::move(bytes), arrived);
  _deliver();
}

void SshForward::_written(qint64 count) {
  _pendingWrite = std::max<qint64>(0, _pendingWrite - count);
  if (_outboxWasFull && !_dead && _pendingWrite <= kOutboxLimitBytes / 2) {
    _outboxWasFull = false;
    Q_EMIT writable();
  }
}

void SshForward::_remoteEnd() {
  _remoteEnded = true;
  _held = 0;
  _reportEnd();
}

void SshForward::_failed(const QString& text) {
  if (_dead) return;
  // The thread let the channel go already.
  _detach();
  Q_EMIT failed(text);
}

void SshForward::_deliver() {
  // A consumer that writes into another forward may bring the loop back here; it goes on after.
  if (_delivering) return;
  _delivering = true;
  QPointer<SshForward> self(this);
  qint64 handed = 0;
  while (!_dead && !_receivePaused && !_inbox.empty()) {
    auto [bytes, arrived] = std::move(_inbox.front());
    _inbox.pop_front();
    _inboxBytes -= bytes.size();
    handed += bytes.size();
    Q_EMIT received(bytes, arrived);
    if (!self) return;
  }
  _delivering = false;
  if (handed > 0 && _connection && !_dead) _connection->_consumedChannel(_id, handed);
  _reportEnd();
}

void SshForward::_reportEnd() {
  // The end is told only after every byte before it was handed on.
  if (!_remoteEnded || _endReported || _dead || !_inbox.empty()) return;
  _endReported = true;
  Q_EMIT ended();
}

void SshForward::_detach() {
  _dead = true;
  _connection = nullptr;
  _inbox.clear();
  _inboxBytes = 0;
  _pendingWrite = 0;
  _held = 0;
}

}  // namespace quorl
