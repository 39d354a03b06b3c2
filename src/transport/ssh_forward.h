#pragma once
// One direct TCP forward (an SSH channel) of an `SshConnection`: bytes from the far end arrive
// as `received`, bytes given to `write` are queued and sent as the channel's window allows.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

namespace quorl {

class SshConnection;

class SshForward : public QObject {
  Q_OBJECT

 public:
  ~SshForward() override;

  // Queues the bytes and sends what the channel's window takes now; the rest follows as the
  // gateway grants more. Ignored once the forward is dead.
  void write(const QByteArray& bytes);
  // Closes the channel (if still open) and schedules this object's deletion. No signal follows.
  void destroy();
  bool isOpen() const { return _channel != nullptr; }
  // Bytes queued and not yet accepted by the channel.
  qint64 pendingWrite() const { return _outbox.size() - _outboxOffset; }

 Q_SIGNALS:
  void received(const QByteArray& bytes);
  // The far end closed its side of the connection.
  void ended();
  // Writing into the channel failed.
  void failed(const QString& text);

 private:
  friend class SshConnection;

  SshForward(SshConnection* connection, ssh_channel channel);
  // Hands on what libssh's callbacks collected; false when this forward died meanwhile.
  bool _deliver();
  void _flush();
  // The connection is gone: the channel was freed with it.
  void _detach();
  void _release();

  static int _onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr,
                     void* self);
  static void _onEof(ssh_session, ssh_channel, void* self);
  static void _onClose(ssh_session, ssh_channel, void* self);

  QPointer<SshConnection> _connection;
  ssh_channel _channel = nullptr;
  ssh_channel_callbacks_struct _callbacks{};
  QByteArray _inbox;
  QByteArray _outbox;
  qsizetype _outboxOffset = 0;
  bool _remoteEnded = false;
  bool _endReported = false;
  std::optional<QString> _failure;
};

}  // namespace quorl
