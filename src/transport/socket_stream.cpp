#include "transport/socket_stream.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "transport/transport.h"

namespace quorl {

SocketStream::SocketStream(int descriptor, QObject* parent)
    : QObject(parent), _fd(descriptor) {
  const int flags = ::fcntl(_fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(_fd, F_SETFL, flags | O_NONBLOCK);
  _readNotifier = new QSocketNotifier(qintptr(_fd), QSocketNotifier::Read, this);
  _writeNotifier = new QSocketNotifier(qintptr(_fd), QSocketNotifier::Write, this);
  _writeNotifier->setEnabled(false);
  QObject::connect(_readNotifier, &QSocketNotifier::activated, this, &SocketStream::_onReadable);
  QObject::connect(_writeNotifier, &QSocketNotifier::activated, this, &SocketStream::_onWritable);
}

SocketStream::~SocketStream() { abort(); }

QString SocketStream::describeError(int error) {
  // The user reads these in Russian; the C library's texts follow the process locale (C here).
  switch (error) {
    case ECONNRESET: return QStringLiteral("Соединение сброшено удалённой стороной");
    case EPIPE: return QStringLiteral("Соединение разорвано");
    case ECONNABORTED: return QStringLiteral("Соединение прервано");
    case ETIMEDOUT: return QStringLiteral("Время ожидания соединения истекло");
    case ECONNREFUSED: return QStringLiteral("Отказано в соединении");
    case EHOSTUNREACH: return QStringLiteral("Узел недоступен");
    case ENETUNREACH: return QStringLiteral("Сеть недоступна");
    case ENETDOWN: return QStringLiteral("Сеть не работает");
    case ENETRESET: return QStringLiteral("Соединение сброшено сетью");
    case EMFILE: return QStringLiteral("Слишком много открытых файлов");
    case ENFILE: return QStringLiteral("Слишком много открытых файлов в системе");
    case ENOBUFS: return QStringLiteral("Не хватает буферов сокета");
    case ENOMEM: return QStringLiteral("Не хватает памяти");
    default: break;
  }
  char text[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = ::strerror_r(error, text, sizeof text);
  return QStringLiteral("Системная ошибка %1 (%2)").arg(error).arg(QString::fromLocal8Bit(message));
}

void SocketStream::abort() {
  if (_fd < 0) return;
  // Both notifiers stop before the close, because the system may give the same descriptor number
  // to another file or socket.
  _readNotifier->setEnabled(false);
  _writeNotifier->setEnabled(false);
  ::close(_fd);
  _fd = -1;
  _ended = true;
  _unsent.clear();
  _frontOffset = 0;
  _unsentBytes = 0;
}

// One read per readable event: a read that fills the whole buffer leaves the notifier armed,
// so the rest arrives on the next pass and other sockets (and the keyboard) get their turn
// meanwhile.
void SocketStream::_onReadable() {
  if (!isOpen()) return;
  if (_readBuffer.isEmpty()) _readBuffer = QByteArray(kSocketReadChunkBytes, Qt::Uninitialized);
  const ssize_t count = ::recv(_fd, _readBuffer.data(), std::size_t(_readBuffer.size()), 0);
  if (count > 0) {
    if (count >= _readBuffer.size() / 2) {
      // A large read is handed on as it is, without a copy; the next read takes a new buffer.
      QByteArray chunk = std::exchange(_readBuffer, QByteArray());
      chunk.truncate(qsizetype(count));
      Q_EMIT received(chunk);
    } else {
      // A small one is copied out, so that it does not hold a whole buffer while it waits.
      Q_EMIT received(QByteArray(_readBuffer.constData(), qsizetype(count)));
    }
    return;
  }
  if (count == 0) {
    _end(0);
    return;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
  _end(errno);
}

void SocketStream::write(const QByteArray& bytes) {
  if (!isOpen() || bytes.isEmpty()) return;
  if (_unsent.empty()) {
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE; without it SIGPIPE would by
    // default end the process.
    const ssize_t count = ::send(_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
    if (count == bytes.size()) return;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      _failLater(errno);
      return;
    }
    _unsent.push_back(bytes);
    // If 600 of 1000 bytes were taken, the offset is 600 and 400 stay unsent; after EAGAIN the
    // offset is 0 and all 1000 wait.
    _frontOffset = count > 0 ? qsizetype(count) : 0;
    _unsentBytes = bytes.size() - _frontOffset;
    _writeNotifier->setEnabled(true);
    return;
  }
  // Earlier bytes are still waiting, so a direct send here would overtake them.
  _unsent.push_back(bytes);
  _unsentBytes += bytes.size();
}

void SocketStream::_onWritable() {
  if (!isOpen()) return;
  _flushQueue();
}

void SocketStream::_flushQueue() {
  while (!_unsent.empty()) {
    const QByteArray& front = _unsent.front();
    const std::size_t left = std::size_t(front.size() - _frontOffset);
    const ssize_t count = ::send(_fd, front.constData() + _frontOffset, left, MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      _writeNotifier->setEnabled(false);
      _end(errno);
      return;
    }
    _unsentBytes -= count;
    // A short send means the system takes no more for now; the notifier stays enabled and the next
    // call resumes at the new offset.
    if (std::size_t(count) < left) {
      _frontOffset += qsizetype(count);
      return;
    }
    _unsent.pop_front();
    _frontOffset = 0;
  }
  _writeNotifier->setEnabled(false);
}

void SocketStream::_failLater(int error) {
  if (_failurePending) return;
  _failurePending = true;
  QPointer<SocketStream> self(this);
  QTimer::singleShot(0, this, [self, error] {
    // An abort or another ending may come before this runs, and then the error is dropped.
    if (self && self->isOpen()) self->_end(error);
  });
}

void SocketStream::_end(int error) {
  if (_ended) return;
  // Set before the signal, so a write made by its receiver is ignored.
  _ended = true;
  _readNotifier->setEnabled(false);
  _writeNotifier->setEnabled(false);
  if (error == 0) {
    Q_EMIT closedByPeer();
  } else {
    Q_EMIT failed(describeError(error));
  }
}

}  // namespace quorl
