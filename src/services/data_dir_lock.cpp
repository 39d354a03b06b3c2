/*
 * Opens or creates the lock file and waits in flock for exclusive use. If either step fails, _fd
 * stays -1 and the errno code is kept with its text.
 */
#include "services/data_dir_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "services/durable_file.h"

namespace quorl {

DataDirLock::DataDirLock(const QString& dir) {
  const QByteArray path = QFile::encodeName(QDir(dir).filePath(QLatin1String(kFileName)));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, DurableFile::kPrivateMode);
  if (fd < 0) {
    _errorCode = errno;
    _error = QString::fromLocal8Bit(std::strerror(_errorCode));
    return;
  }
  // A signal can break off the wait with EINTR; that is no failure, so the wait starts again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    _errorCode = errno;
    _error = QString::fromLocal8Bit(std::strerror(_errorCode));
    ::close(fd);
    return;
  }
  _fd = fd;
}

DataDirLock::~DataDirLock() {
  if (_fd >= 0) ::close(_fd);  // closing the only descriptor of the file releases the lock
}

}  // namespace quorl
