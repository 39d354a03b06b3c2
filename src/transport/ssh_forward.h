#pragma once
// One direct TCP forward (an SSH channel) of an `SshConnection`, as the event loop sees it: bytes
// from the far end arrive as `received`, bytes given to `write` go to the connection's thread,
// which sends them as the channel's window allows. The channel itself lives on that thread.
//
// Flow control. Both ways the amount in flight is bounded:
//  - towards the far end, a writer checks `hasWriteRoom()` before it writes more and waits for
//    `writable` (what the channel has not taken yet fell to half its bound) when there is none;
//  - towards our side, the thread hands over at most kInboxLimitBytes that this side has not
//    handed on yet. Past that, and while a consumer has called `pauseReceiving()`, the channel's
//    callbacks decline what arrives, so libssh keeps it in its own buffer and does not widen the
//    channel's window while that buffer is large: a flooding far end stops after at most one
//    window. What is handed on (or `resumeReceiving()`) lets the thread take the held bytes back.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <utility>

#include "core/row_time.h"

namespace quorl {

class SshConnection;

class SshForward : public QObject {
  Q_OBJECT

 public:
  // Most bytes written and not yet taken by the channel before `hasWriteRoom()` says no.
  static constexpr qint64 kOutboxLimitBytes = 1024 * 1024;
  // Most bytes received and not yet handed on as `received`.
  static constexpr qint64 kInboxLimitBytes = 1024 * 1024;

  ~SshForward() override;

  // Hands the bytes to the connection's thread, which sends them as the channel's window
  // allows. Ignored once the forward is dead.
  void write(const QByteArray& bytes);
  // Closes the channel (if still open) and schedules this object's deletion. No signal follows.
  void destroy();
  bool isOpen() const { return !_dead; }
  // Bytes written and not yet accepted by the channel.
  qint64 pendingWrite() const { return _pendingWrite; }
  bool hasWriteRoom() const { return pendingWrite() < kOutboxLimitBytes; }

  // Stops handing on received bytes (and, once the bound is reached, taking them from libssh)
  // until `resumeReceiving`.
  void pauseReceiving() { _receivePaused = true; }
  void resumeReceiving();
  bool receivingPaused() const { return _receivePaused; }
  // Bytes received and not yet handed on, and those libssh holds for us beyond the bound.
  qint64 pendingReceive() const { return _inboxBytes; }
  qint64 heldByLibrary() const { return _held; }

 Q_SIGNALS:
  // `arrived`: when the connection's thread read them from the gateway.
  void received(const QByteArray& bytes, quorl::RowTime arrived);
  // The far end closed its side of the connection.
  void ended();
  // Writing into the channel failed.
  void failed(const QString& text);
  // What the channel had not taken was at its bound and has drained to half of it.
  void writable();

 private:
  friend class SshConnection;

  SshForward(SshConnection* connection, int id);
  // What the connection's thread reported for this forward.
  void _arrived(QByteArray bytes, RowTime arrived, qint64 held);
  void _written(qint64 count);
  void _remoteEnd();
  void _failed(const QString& text);
  // Hands on what is waiting, unless paused; returns the taken amount to the thread.
  void _deliver();
  void _reportEnd();
  // The connection is gone: so is the channel.
  void _detach();

  QPointer<SshConnection> _connection;
  int _id = 0;
  bool _dead = false;
  std::deque<std::pair<QByteArray, RowTime>> _inbox;
  qint64 _inboxBytes = 0;
  qint64 _pendingWrite = 0;
  bool _outboxWasFull = false;  // a writer found no room; `writable` follows the drain
  bool _receivePaused = false;
  bool _delivering = false;
  qint64 _held = 0;             // what libssh keeps in the channel's buffer for us
  bool _remoteEnded = false;
  bool _endReported = false;
};

}  // namespace quorl
