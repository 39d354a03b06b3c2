#include "session/recording_file.h"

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

// The bytes of all pieces as "41 0D …": two upper-case digits a byte, one blank between bytes,
// across the pieces too (as Bytes::toHexString of the pieces joined).
void appendHex(std::string& out, const std::vector<QByteArray>& pieces) {
  std::size_t count = 0;
  for (const QByteArray& piece : pieces) count += static_cast<std::size_t>(piece.size());
  if (count == 0) return;
  const std::size_t start = out.size();
  out.resize(start + count * 3 - 1, ' ');
  char* d = out.data() + start;
  bool first = true;
  for (const QByteArray& piece : pieces) {
    for (const char c : piece) {
      if (!first) ++d;  // the blank is already there
      first = false;
      const auto byte = static_cast<unsigned char>(c);
      d[0] = kHexDigits[byte >> 4];
      d[1] = kHexDigits[byte & 0x0F];
      d += 2;
    }
  }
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
  _text.clear();
  for (const RecordingEntry& entry : entries) appendLine(_text, entry);

  const std::uint64_t before = _size;
  std::string_view rest(_text);
  while (!rest.empty()) {
    const ssize_t written = ::write(_fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // A line cut in the middle would make the file unreadable from there: take the part
      // back (where the file can be cut at all), so that it ends with the last whole line.
      if (_size != before && ::ftruncate(_fd, static_cast<off_t>(before)) == 0) _size = before;
      return _fail(describe(error));
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
    _size += static_cast<std::uint64_t>(written);
  }
  if (_text.capacity() > (std::size_t(4) << 20)) std::string().swap(_text);  // after a burst
  return std::nullopt;
}

void RecordingFile::appendLine(std::string& out, const RecordingEntry& entry) {
  if (entry.action != CaptureLine::Action::rx && entry.action != CaptureLine::Action::tx) {
    CaptureLine line;
    line.action = entry.action;
    line.time = entry.time;
    line.notice = entry.notice;
    line.display = entry.display;
    out += formatCaptureLine(line);
    out += '\n';
    return;
  }
  // The JSON of {"t": …, "rx"/"tx": "…", "newRow": true} written directly: hex digits and the
  // time need no escaping.
  out += "{\"t\":\"";
  out += formatCaptureTime(entry.time);
  out += "\",\"";
  out += actionKey(entry.action);
  out += "\":\"";
  appendHex(out, entry.pieces);
  out += '"';
  if (entry.action == CaptureLine::Action::tx && entry.newRow) out += ",\"newRow\":true";
  out += "}\n";
}

}  // namespace quorl
