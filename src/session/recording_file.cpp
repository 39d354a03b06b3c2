#include "session/recording_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

const char* actionKey(CaptureLine::Action action) {
  return action == CaptureLine::Action::tx ? "tx" : "rx";
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::uint64_t RecordingEntry::weight() const {
  std::uint64_t bytes = notice.size();
  for (const QByteArray& piece : pieces) bytes += static_cast<std::uint64_t>(piece.size());
  return bytes;
}

RecordingFile::RecordingFile(std::string path) : _path(std::move(path)) {}

RecordingFile::~RecordingFile() { close(); }

void RecordingFile::close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

std::string RecordingFile::describe(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
      return "нет места на диске";
    case EACCES:
    case EPERM:
      return "нет прав на запись";
    case EROFS:
      return "диск только для чтения";
    case ENOENT:
    case ENOTDIR:
      return "папка не найдена";
    case EISDIR:
      return "на этом месте папка, а не файл";
    case EFBIG:
      return "файл слишком большой";
    case ENAMETOOLONG:
      return "слишком длинное имя файла";
    case EIO:
      return "ошибка ввода-вывода";
    default:
      return "ошибка записи (код " + std::to_string(errorNumber) + ")";
  }
}

std::optional<std::string> RecordingFile::_fail(std::string reason) {
  _failure = std::move(reason);
  close();
  return _failure;
}

std::optional<std::string> RecordingFile::_open() {
  int fd = -1;
  do {
    fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return _fail(describe(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return _fail(describe(error));
  }
  _fd = fd;
  _size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  _device = static_cast<std::uint64_t>(info.st_dev);
  _inode = static_cast<std::uint64_t>(info.st_ino);
  _checkedAt = std::chrono::steady_clock::now();
  return std::nullopt;
}

std::optional<std::string> RecordingFile::_checkStillThere() {
  const auto now = std::chrono::steady_clock::now();
  if (now - _checkedAt < kCheckPeriod) return std::nullopt;
  _checkedAt = now;
  struct stat info {};
  if (::stat(_path.c_str(), &info) != 0) {
    struct stat folder {};
    if (::stat(parentOf(_path).c_str(), &folder) != 0) return _fail("папка записи удалена");
    return _fail("файл записи удалён");
  }
  if (static_cast<std::uint64_t>(info.st_dev) != _device || static_cast<std::uint64_t>(info.st_ino) != _inode) {
    return _fail("файл записи заменён другим");
  }
  return std::nullopt;
}

std::optional<std::string> RecordingFile::append(std::span<const RecordingEntry> entries) {
  if (_failure) return _failure;
  if (_fd < 0) {
    if (auto failure = _open()) return failure;
  } else if (auto failure = _checkStillThere()) {
    return failure;
  }
  if (_buffer.empty()) _buffer.resize(kBufferBytes);
  const std::uint64_t before = _size;
  _used = 0;
  bool ok = true;
  for (const RecordingEntry& entry : entries) {
    if (!(ok = _put(entry))) break;
  }
  if (ok) ok = _writeOut();
  if (!ok) {
    // A line cut in the middle would make the file unreadable from there: take this append's
    // part back (where the file can be cut at all), so that it ends with the last whole line.
    if (_size != before && ::ftruncate(_fd, static_cast<off_t>(before)) == 0) _size = before;
    return _fail(describe(_writeError));
  }
  return std::nullopt;
}

bool RecordingFile::_writeOut() {
  std::string_view rest(_buffer.data(), _used);
  while (!rest.empty()) {
    const ssize_t written = ::write(_fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      _writeError = errno;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
    _size += static_cast<std::uint64_t>(written);
  }
  _used = 0;
  return true;
}

bool RecordingFile::_putText(std::string_view text) {
  while (!text.empty()) {
    if (_used == _buffer.size() && !_writeOut()) return false;
    const std::size_t n = std::min(text.size(), _buffer.size() - _used);
    std::memcpy(_buffer.data() + _used, text.data(), n);
    _used += n;
    text.remove_prefix(n);
  }
  return true;
}

bool RecordingFile::_put(const RecordingEntry& entry) {
  if (entry.action != CaptureLine::Action::rx && entry.action != CaptureLine::Action::tx) {
    CaptureLine line;
    line.action = entry.action;
    line.time = entry.time;
    line.notice = entry.notice;
    line.display = entry.display;
    return _putText(formatCaptureLine(line) + '\n');
  }
  // The JSON of {"t": …, "rx"/"tx": "…", "newRow": true} as formatCaptureLine writes it, built
  // here with the hex digits going straight into the buffer: the digits and the time need no
  // escaping. Each byte is " XX", the first without its blank.
  const std::string head =
      "{\"t\":\"" + formatCaptureTime(entry.time) + "\",\"" + actionKey(entry.action) + "\":\"";
  if (!_putText(head)) return false;
  bool first = true;
  for (const QByteArray& piece : entry.pieces) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.constData());
    std::size_t left = static_cast<std::size_t>(piece.size());
    if (first && left > 0) {
      const char digits[2] = {kHexDigits[bytes[0] >> 4], kHexDigits[bytes[0] & 0x0F]};
      if (!_putText(std::string_view(digits, 2))) return false;
      ++bytes;
      --left;
      first = false;
    }
    while (left > 0) {
      if (_buffer.size() - _used < 3 && !_writeOut()) return false;
      const std::size_t n = std::min(left, (_buffer.size() - _used) / 3);
      char* d = _buffer.data() + _used;
      for (std::size_t i = 0; i < n; ++i, d += 3) {
        d[0] = ' ';
        d[1] = kHexDigits[bytes[i] >> 4];
        d[2] = kHexDigits[bytes[i] & 0x0F];
      }
      _used += n * 3;
      bytes += n;
      left -= n;
    }
  }
  return _putText(entry.action == CaptureLine::Action::tx && entry.newRow ? "\",\"newRow\":true}\n" : "\"}\n");
}

}  // namespace quorl
