/*
 * Reads and writes whole files through POSIX calls. A write goes to a fresh temporary file, is
 * flushed, and only then takes the target's name by a rename. What a killed writer leaves behind
 * is recognised by its name and deleted by removeLeftovers, so the naming in temporaryPath and
 * isTemporaryOf must stay in step.
 */
#include "services/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl {

namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QString temporaryPath(const QString& path) {
  const quint64 random = QRandomGenerator::system()->generate64();
  // The arguments fill the suffix only, so a "%1" inside `path` is left alone. The random number
  // is padded to 16 hex digits: pid 4321 and 255 give ".tmp-4321-00000000000000ff".
  return path + QStringLiteral(".tmp-%1-%2").arg(::getpid()).arg(random, 16, 16, QLatin1Char('0'));
}

// ::write may accept only part of the data: if 4 of 10 bytes go through, the next round passes
// offset 4 and length 6. On false, errno still tells the cause to the caller.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

DurableFile::ReadStatus DurableFile::read(const QString& path, QByteArray* bytes, QString* error) {
  bytes->clear();
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::missing;  // no such file (or folder)
    if (error) *error = systemError(errno);
    return ReadStatus::failed;
  }
  char chunk[64 * 1024];
  for (;;) {
    // On Linux a directory opens without error and fails only here, with EISDIR.
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      // A failed read hands back no partial content.
      bytes->clear();
      if (error) *error = systemError(code);
      return ReadStatus::failed;
    }
    bytes->append(chunk, n);
  }
  ::close(fd);
  return ReadStatus::ok;
}

bool DurableFile::write(const QString& path, const QByteArray& bytes, QString* error, bool syncDir) {
  const QString temporary = temporaryPath(path);
  const QByteArray native = QFile::encodeName(temporary);
  // O_EXCL refuses a name that already exists, so another writer's file is never opened and
  // overwritten.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
  if (fd < 0) {
    const int code = errno;
    if (error) *error = systemError(code);
    errno = code;
    return false;
  }
  int failure = 0;
  // The fsync must come before the rename, or a crash could leave the target's name on incomplete
  // data. It is skipped after a failed write, so errno belongs to the step that failed.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) failure = errno;
  // The descriptor is closed in every case, but an error here counts only if nothing failed
  // earlier.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && std::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    ::unlink(native.constData());
    if (error) *error = systemError(failure);
    // Set again because the unlink and the building of the text may have changed errno.
    errno = failure;
    return false;
  }
  if (syncDir) syncDirectory(QFileInfo(path).absolutePath());
  return true;
}

QString DurableFile::describe(int errorCode) {
  switch (errorCode) {
    case ENOSPC: return QStringLiteral("на диске нет места");
    case EDQUOT: return QStringLiteral("исчерпана дисковая квота");
    case EROFS: return QStringLiteral("диск доступен только для чтения");
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на запись в папку");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("папка не найдена");
    case EISDIR: return QStringLiteral("на месте файла папка");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    case ENAMETOOLONG: return QStringLiteral("слишком длинный путь");
    case EFBIG: return QStringLiteral("файл слишком большой");
    default: return QStringLiteral("ошибка записи (код %1)").arg(errorCode);
  }
}

// A rename changes the directory, which an fsync of the file itself does not cover.
void DurableFile::syncDirectory(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool DurableFile::isTemporaryOf(const QString& path, const QString& candidate) {
  // For "a.json" this accepts "a.json.tmp" and "a.json.tmp-12-ab" but not "a.json.tmpl". Folders
  // are not compared.
  const QString name = QFileInfo(path).fileName() + QStringLiteral(".tmp");
  const QString other = QFileInfo(candidate).fileName();
  return other == name || other.startsWith(name + QLatin1Char('-'));
}

void DurableFile::removeLeftovers(const QString& path) {
  const QFileInfo info(path);
  QDir dir = info.absoluteDir();
  // Hidden files are included so that the leftovers of a target starting with a dot are found. The
  // pattern also catches names like "a.json.tmpl", so isTemporaryOf decides below.
  const QStringList names =
      dir.entryList({info.fileName() + QStringLiteral(".tmp*")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (isTemporaryOf(path, name)) ::unlink(QFile::encodeName(dir.filePath(name)).constData());
  }
}

}  // namespace quorl
