#include "transport/ssh_forward.h"

#include <algorithm>

#include "transport/ssh_connection.h"

namespace quorl {

namespace {

// Largest piece handed to libssh at once; it splits further by the channel's packet size.
constexpr qsizetype kMaxWriteChunkBytes = 64 * 1024;

}  // namespace

SshForward::SshForward(SshConnection* connection, ssh_channel channel)
    : QObject(connection), _connection(connection), _channel(channel) {
  ssh_callbacks_init(&_callbacks);
  _callbacks.userdata = this;
  _callbacks.channel_data_function = &SshForward::_onData;
  _callbacks.channel_eof_function = &SshForward::_onEof;
  _callbacks.channel_close_function = &SshForward::_onClose;
  ssh_set_channel_callbacks(_channel, &_callbacks);
}

SshForward::~SshForward() { _release(); }

void SshForward::write(const QByteArray& bytes) {
  if (_channel == nullptr || bytes.isEmpty()) return;
  _outbox.append(bytes);
  _flush();
  if (_connection) _connection->_afterWrite();
}

void SshForward::destroy() {
  _release();
  deleteLater();
}

bool SshForward::_deliver() {
  if (_channel == nullptr) return false;
  QPointer<SshForward> self(this);
  if (!_inbox.isEmpty()) {
    QByteArray bytes;
    bytes.swap(_inbox);
    Q_EMIT received(bytes);
    if (!self || _channel == nullptr) return false;
  }
  if (_failure) {
    const QString text = *std::exchange(_failure, std::nullopt);
    _release();
    Q_EMIT failed(text);
    return false;
  }
  if (_remoteEnded && !_endReported) {
    _endReported = true;
    Q_EMIT ended();
    if (!self || _channel == nullptr) return false;
  }
  return true;
}

void SshForward::_flush() {
  while (_channel != nullptr && pendingWrite() > 0) {
    const qsizetype chunk = std::min(pendingWrite(), kMaxWriteChunkBytes);
    const int written =
        ssh_channel_write(_channel, _outbox.constData() + _outboxOffset, uint32_t(chunk));
    if (written == SSH_ERROR) {
      ssh_session session = ssh_channel_get_session(_channel);
      _failure = QString::fromUtf8(ssh_get_error(session));
      _outbox.clear();
      _outboxOffset = 0;
      if (_connection) _connection->_scheduleAfterLibssh();
      return;
    }
    if (written <= 0) break;  // the window is full; the gateway widens it later
    _outboxOffset += written;
  }
  if (_outboxOffset == _outbox.size()) {
    _outbox.clear();
    _outboxOffset = 0;
  } else if (_outboxOffset > kMaxWriteChunkBytes && _outboxOffset * 2 > _outbox.size()) {
    _outbox.remove(0, _outboxOffset);
    _outboxOffset = 0;
  }
}

void SshForward::_detach() {
  // The session frees its channels itself.
  _channel = nullptr;
  _connection = nullptr;
}

void SshForward::_release() {
  if (_channel != nullptr) {
    ssh_remove_channel_callbacks(_channel, &_callbacks);
    if (ssh_channel_is_open(_channel)) ssh_channel_close(_channel);
    ssh_channel_free(_channel);
    _channel = nullptr;
    if (_connection) _connection->_scheduleAfterLibssh();
  }
  _connection = nullptr;
  _inbox.clear();
  _outbox.clear();
  _outboxOffset = 0;
}

int SshForward::_onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr,
                        void* self) {
  auto* forward = static_cast<SshForward*>(self);
  if (isStderr == 0) forward->_inbox.append(static_cast<const char*>(data), qsizetype(len));
  if (forward->_connection) {
    forward->_connection->_receivedDuringPoll += qsizetype(len);
    forward->_connection->_scheduleAfterLibssh();
  }
  return int(len);
}

void SshForward::_onEof(ssh_session, ssh_channel, void* self) {
  auto* forward = static_cast<SshForward*>(self);
  forward->_remoteEnded = true;
  if (forward->_connection) forward->_connection->_scheduleAfterLibssh();
}

void SshForward::_onClose(ssh_session, ssh_channel, void* self) {
  auto* forward = static_cast<SshForward*>(self);
  forward->_remoteEnded = true;
  if (forward->_connection) forward->_connection->_scheduleAfterLibssh();
}

}  // namespace quorl
