#pragma once
// Reading and writing one connected TCP socket straight on its descriptor: one `recv` per
// readable event (at most kSocketReadChunkBytes at a time, a large read handed on in the buffer
// it was read into), one `send` per write, and a queue for what the system does not take at once.
// Unlike QTcpSocket it tells the peer's orderly close (end of stream) from a broken connection (a
// reset or another error), and it asks the system nothing else per read.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <vector>

#include "transport/transport.h"

class QSocketNotifier;

namespace quorl {

class SocketStream : public QObject {
  Q_OBJECT

 public:
  // Takes over `descriptor` (a connected stream socket) and makes it non-blocking; the
  // descriptor is closed with the object or by `abort()`.
  explicit SocketStream(int descriptor, QObject* parent = nullptr);
  ~SocketStream() override;

  int descriptor() const { return _fd; }
  // False once the stream has ended (by the peer, by an error or by `abort`).
  bool isOpen() const { return _fd >= 0 && !_ended; }

  // Hands the bytes to the system now; what it does not take waits in order and goes out as it
  // can. A failure is reported by `failed` from the event loop, never from inside this call.
  void write(const QByteArray& bytes);
  // Bytes written but not yet taken by the system.
  qint64 unsentBytes() const { return _unsentBytes; }
  // Whether `size` more bytes may join the queue within its bound (sendQueueTakes).
  bool takes(qint64 size) const { return sendQueueTakes(_unsentBytes, size); }
  // The queue holds more than its bound: the peer does not take what it is sent.
  bool overBound() const { return _unsentBytes > kSendQueueLimitBytes; }

  // Closes the descriptor at once; unsent bytes are dropped and nothing more is reported.
  void abort();

  // The Russian text for a socket error number ("Соединение сброшено удалённой стороной").
  static QString describeError(int error);

 Q_SIGNALS:
  void received(const QByteArray& bytes);
  // The peer ended the stream in order (a read gave 0 bytes).
  void closedByPeer();
  // The connection broke: a reset, a time-out or another error, with the system's text.
  void failed(const QString& description);

 private:
  void _onReadable();
  void _onWritable();
  void _flushQueue();
  void _end(int error);  // 0: closed by the peer
  void _failLater(int error);

  int _fd = -1;
  bool _ended = false;
  bool _failurePending = false;
  QSocketNotifier* _readNotifier = nullptr;
  QSocketNotifier* _writeNotifier = nullptr;
  QByteArray _readBuffer;           // reused until a large read is handed on in it
  std::deque<QByteArray> _unsent;   // in order; the front is partly sent by _frontOffset
  qsizetype _frontOffset = 0;
  qint64 _unsentBytes = 0;
};

}  // namespace quorl
