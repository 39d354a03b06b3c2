#include "transport/ssh_forward.h"

#include <algorithm>

#include "transport/ssh_connection.h"

namespace quorl {

namespace {

// Largest piece handed to libssh at once; it splits further by the channel's packet size.
constexpr qsizetype kMaxWriteChunkBytes = 64 * 1024;
// Largest piece taken back from libssh at once after a pause.
constexpr qint64 kMaxTakeChunkBytes = 64 * 1024;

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
  if (!hasWriteRoom()) _outboxWasFull = true;
  if (_connection) _connection->_afterWrite();
}

void SshForward::resumeReceiving() {
  if (!_receivePaused) return;
  _receivePaused = false;
  // The held bytes are taken back and handed on outside the caller's own call.
  if (_connection) _connection->_scheduleAfterLibssh();
}

void SshForward::destroy() {
  _release();
  deleteLater();
}

bool SshForward::_deliver() {
  if (_channel == nullptr) return false;
  QPointer<SshForward> self(this);
  if (!_receivePaused && !_inbox.isEmpty()) {
    QByteArray bytes;
    bytes.swap(_inbox);
    Q_EMIT received(bytes);
    if (!self || _channel == nullptr) return false;
  }
  if (!_receivePaused && _held > 0) {
    _takeHeld();
    if (!self || _channel == nullptr) return false;
    // What came back is handed on at the next turn, so that one forward cannot hold the loop.
    if (!_inbox.isEmpty() && _connection) _connection->_scheduleAfterLibssh();
  }
  if (_failure) {
    const QString text = *std::exchange(_failure, std::nullopt);
    _release();
    Q_EMIT failed(text);
    return false;
  }
  // The end is told only after every byte before it was handed on.
  if (_remoteEnded && !_endReported && _inbox.isEmpty() && _held == 0) {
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

void SshForward::_announceRoom() {
  if (!_outboxWasFull || _channel == nullptr || pendingWrite() > kOutboxLimitBytes / 2) return;
  _outboxWasFull = false;
  Q_EMIT writable();
}

qint64 SshForward::_inboxRoom() const {
  if (_receivePaused) return 0;
  return std::max<qint64>(0, kInboxLimitBytes - _inbox.size());
}

void SshForward::_takeHeld() {
  QByteArray piece;
  while (_channel != nullptr && _held > 0) {
    const qint64 want = std::min({_held, _inboxRoom(), kMaxTakeChunkBytes});
    if (want <= 0) break;
    piece.resize(qsizetype(want));
    // libssh's buffer is not empty, so this neither waits nor reads the socket; when its
    // window has run low it reopens it, which is what resuming means.
    const int got = ssh_channel_read_nonblocking(_channel, piece.data(), uint32_t(want), 0);
    if (got == SSH_ERROR) {
      _failure = QString::fromUtf8(ssh_get_error(ssh_channel_get_session(_channel)));
      break;
    }
    if (got <= 0) {
      _held = 0;  // libssh has nothing more for us after all
      break;
    }
    _inbox.append(piece.constData(), got);
    _held = std::max<qint64>(0, _held - got);
  }
  // The window adjustment is a packet of its own; let it go out.
  if (_connection) _connection->_afterWrite();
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
  _held = 0;
}

int SshForward::_onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr,
                        void* self) {
  auto* forward = static_cast<SshForward*>(self);
  if (isStderr != 0) return int(len);
  // libssh offers its whole buffer each time: what it held for us before, and the new packet.
  const qint64 offered = qint64(len);
  const qint64 arrived = std::max<qint64>(0, offered - forward->_held);
  const qint64 taken = std::min(offered, forward->_inboxRoom());
  forward->_inbox.append(static_cast<const char*>(data), qsizetype(taken));
  // What is declined stays in libssh's buffer; while that buffer is large, libssh does not
  // widen the window, so the far end runs out of window and waits.
  forward->_held = offered - taken;
  if (forward->_connection) {
    forward->_connection->_receivedDuringPoll += qsizetype(arrived);
    forward->_connection->_scheduleAfterLibssh();
  }
  return int(taken);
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
