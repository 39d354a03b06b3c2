#include "session/recording_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorl {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// " XX" of every byte value, in the first three of four bytes: a byte's text is one 4-byte copy
// of which the last byte is overwritten by the next byte's text.
struct HexCells {
  char cell[256][4];
};

constexpr HexCells makeHexCells() {
  HexCells cells{};
  for (int b = 0; b < 256; ++b) {
    cells.cell[b][0] = ' ';
    cells.cell[b][1] = kHexDigits[b >> 4];
    cells.cell[b][2] = kHexDigits[b & 0x0F];
    cells.cell[b][3] = ' ';
  }
  return cells;
}

constexpr HexCells kHexCells = makeHexCells();

// Writes " XX" for each byte of `bytes` to `out` (3 * count bytes plus one spare byte after them).
void formatHexCells(const unsigned char* bytes, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, kHexCells.cell[bytes[i]], 4);
}

#if defined(__x86_64__)
// Sixteen bytes at a time: their digits are looked up with byte shuffles, the high and low digit
// of each byte interleaved (a: bytes 0-7, b: bytes 8-15) and spread over three 16-byte blocks of
// " XX" cells, the blanks put in by a mask.
struct HexSpread {
  alignas(16) char fromA[3][16];
  alignas(16) char fromB[3][16];
  alignas(16) char blanks[3][16];
};

constexpr HexSpread makeHexSpread() {
  HexSpread spread{};
  for (int block = 0; block < 3; ++block) {
    for (int j = 0; j < 16; ++j) {
      const int at = block * 16 + j;
      const int byte = at / 3;
      const int place = at % 3;  // 0: the blank, 1: high digit, 2: low digit
      const char none = char(0x80);  // a shuffle index with the top bit set gives 0
      const char digit = char(2 * (byte % 8) + place - 1);
      spread.fromA[block][j] = place != 0 && byte < 8 ? digit : none;
      spread.fromB[block][j] = place != 0 && byte >= 8 ? digit : none;
      spread.blanks[block][j] = place == 0 ? ' ' : '\0';
    }
  }
  return spread;
}

constexpr HexSpread kHexSpread = makeHexSpread();

// Formats whole groups of sixteen bytes; returns how many bytes it formatted.
__attribute__((target("ssse3"))) std::size_t formatHexCells16(const unsigned char* bytes, std::size_t count,
                                                               char* out) {
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i lowNibble = _mm_set1_epi8(0x0F);
  const auto load = [](const char* at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(at)); };
  std::size_t done = 0;
  for (; done + 16 <= count; done += 16, out += 48) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(x, 4), lowNibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(x, lowNibble));
    const __m128i a = _mm_unpacklo_epi8(high, low);
    const __m128i b = _mm_unpackhi_epi8(high, low);
    for (int block = 0; block < 3; ++block) {
      const __m128i cells = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, load(kHexSpread.fromA[block])),
                                                      _mm_shuffle_epi8(b, load(kHexSpread.fromB[block]))),
                                         load(kHexSpread.blanks[block]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block * 16), cells);
    }
  }
  return done;
}

void formatHex(const unsigned char* bytes, std::size_t count, char* out) {
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  std::size_t done = 0;
  if (shuffles) done = formatHexCells16(bytes, count, out);
  formatHexCells(bytes + done, count - done, out + 3 * done);
}
#else
void formatHex(const unsigned char* bytes, std::size_t count, char* out) { formatHexCells(bytes, count, out); }
#endif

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
    // What was typed to a device, passwords too, is only the user's to read: a new file is
    // 0600. A file that exists keeps the mode its owner gave it.
    fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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
      // Room for n cells of three and the spare fourth byte of the last copy.
      if (_buffer.size() - _used < 4 && !_writeOut()) return false;
      const std::size_t n = std::min(left, (_buffer.size() - _used - 1) / 3);
      formatHex(bytes, n, _buffer.data() + _used);
      _used += n * 3;
      bytes += n;
      left -= n;
    }
  }
  return _putText(entry.action == CaptureLine::Action::tx && entry.newRow ? "\",\"newRow\":true}\n" : "\"}\n");
}

}  // namespace quorl
