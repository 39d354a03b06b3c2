#pragma once
// One direct TCP forward (an SSH channel) of an `SshConnection`: bytes from the far end arrive
// as `received`, bytes given to `write` are queued and sent as the channel's window allows.
//
// Flow control. Both queues of a forward are bounded by the one who fills them:
//  - towards the far end, a writer checks `hasWriteRoom()` before it writes more and waits for
//    `writable` (the outbox fell to half its bound) when there is none;
//  - towards our side, a consumer that cannot take more calls `pauseReceiving()`. From then on
//    the channel's callbacks decline what arrives, so libssh keeps it in its own buffer and does
//    not widen the channel's window while that buffer is large: a flooding far end stops after
//    at most one window. `resumeReceiving()` takes the held bytes back and the window reopens.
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
  // Most bytes queued towards the far end before `hasWriteRoom()` says no.
  static constexpr qint64 kOutboxLimitBytes = 1024 * 1024;
  // Most bytes received and not yet handed on as `received`.
  static constexpr qint64 kInboxLimitBytes = 256 * 1024;

  ~SshForward() override;

  // Queues the bytes and sends what the channel's window takes now; the rest follows as the
  // gateway grants more. Ignored once the forward is dead.
  void write(const QByteArray& bytes);
  // Closes the channel (if still open) and schedules this object's deletion. No signal follows.
  void destroy();
  bool isOpen() const { return _channel != nullptr; }
  // Bytes queued and not yet accepted by the channel.
  qint64 pendingWrite() const { return _outbox.size() - _outboxOffset; }
  bool hasWriteRoom() const { return pendingWrite() < kOutboxLimitBytes; }

  // Stops handing on received bytes (and taking them from libssh) until `resumeReceiving`.
  void pauseReceiving() { _receivePaused = true; }
  void resumeReceiving();
  bool receivingPaused() const { return _receivePaused; }
  // Bytes received and not yet handed on: ours, and those libssh holds for us while paused.
  qint64 pendingReceive() const { return _inbox.size(); }
  qint64 heldByLibrary() const { return _held; }

 Q_SIGNALS:
  void received(const QByteArray& bytes);
  // The far end closed its side of the connection.
  void ended();
  // Writing into the channel failed.
  void failed(const QString& text);
  // The outbox was full and has drained to half its bound: writers may go on.
  void writable();

 private:
  friend class SshConnection;

  SshForward(SshConnection* connection, ssh_channel channel);
  // Hands on what libssh's callbacks collected; false when this forward died meanwhile.
  bool _deliver();
  void _flush();
  // After a flush outside any caller's write: tells a waiting writer that there is room.
  void _announceRoom();
  // Takes back from libssh what it holds for us, as far as the inbox has room.
  void _takeHeld();
  qint64 _inboxRoom() const;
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
  bool _outboxWasFull = false;  // a writer found no room; `writable` follows the drain
  bool _receivePaused = false;
  qint64 _held = 0;             // bytes libssh keeps in the channel's buffer for us
  bool _remoteEnded = false;
  bool _endReported = false;
  std::optional<QString> _failure;
};

}  // namespace quorl
