/*
 * Makes the data directory if needed and tries once for an exclusive flock on a file in it,
 * keeping the descriptor open until the destructor. The state starts as failed, so the early
 * returns set only the error text, and message() turns the state into words for the user.
 */
#include "services/instance_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "services/durable_file.h"

namespace quorl {

InstanceLock::InstanceLock(const QString& dataDir) {
  if (dataDir.isEmpty() || !QDir().mkpath(dataDir)) {
    _error = QStringLiteral("Не удалось создать папку данных %1").arg(dataDir);
    return;
  }
  const QString path = QDir(dataDir).filePath(QLatin1String(kFileName));
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                        DurableFile::kPrivateMode);
  if (fd < 0) {
    _error = QStringLiteral("Не удалось открыть %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Saved first, as close may change errno.
    const int code = errno;
    ::close(fd);
    // With LOCK_NB this code means that the lock is taken elsewhere; with other codes the state
    // stays failed.
    if (code == EWOULDBLOCK) {
      _state = State::heldElsewhere;
    } else {
      _error = QStringLiteral("Не удалось занять %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    }
    return;
  }
  _fd = fd;
  _state = State::held;
}

InstanceLock::~InstanceLock() {
  if (_fd >= 0) ::close(_fd);
}

QString InstanceLock::message() const {
  switch (_state) {
    case State::held:
      return {};
    case State::heldElsewhere:
      return QString::fromUtf8(kAlreadyRunningMessage);
    case State::failed:
      return _error;
  }
  // Reached only with a value outside the enum, since each enumerator returns above.
  return _error;
}

}  // namespace quorl
