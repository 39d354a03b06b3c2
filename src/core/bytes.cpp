#include "core/bytes.h"

#include <charconv>

#include "core/byte_codec.h"

namespace quorl {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::uint64_t kKiB = 1024;        // bytes
constexpr std::uint64_t kMiB = 1024 * kKiB;  // bytes
constexpr std::uint64_t kGiB = 1024 * kMiB;  // bytes

// Value of a hex digit, or -1.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr bool isHexSeparator(char c) {
  return c == ' ' || c == ',' || c == ':' || c == '-' || c == '\n' || c == '\r' || c == '\t';
}

// The byte of a one-letter escape after "\", or -1.
constexpr int letterEscape(char c) {
  switch (c) {
    case 'r': return 0x0D;
    case 'n': return 0x0A;
    case 't': return 0x09;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case '0': return 0x00;
    default: return -1;
  }
}

// Two hex digits at text[i], text[i+1] (both must exist): their byte, or -1.
int hexPairAt(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return -1;
  const int hi = hexValue(text[i]);
  const int lo = hexValue(text[i + 1]);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

std::string fixed(double value, int decimals) {
  char buf[64];
  // to_chars writes a point whatever the process locale says.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

}  // namespace

InputFormatError::InputFormatError(std::string message, std::string input,
                                   std::optional<std::size_t> position)
    : std::runtime_error(message),
      _message(std::move(message)),
      _input(std::move(input)),
      _position(position) {}

ByteArray Bytes::parseHexInput(std::string_view text) {
  ByteArray out;
  out.reserve(text.size() / 2);
  int pendingHigh = -1;            // first digit of a pair still waiting for its second
  std::size_t digits = 0;
  std::size_t charIndex = 0;       // index of text[i] counted in characters
  std::size_t lastDigitIndex = 0;  // character index of the last digit collected
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (isHexSeparator(c)) {
      ++i;
      ++charIndex;
      continue;
    }
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      i += 2;
      charIndex += 2;
      continue;
    }
    const int v = hexValue(c);
    if (v < 0) {
      const TextChar ch = readTextChar(text, i);
      std::string shown;  // malformed UTF-8 is named by U+FFFD, so the message stays valid text
      appendUtf8(ch.codePoint, shown);
      throw InputFormatError("Недопустимый символ \"" + shown + "\" в HEX-строке", std::string(text),
                             charIndex);
    }
    ++digits;
    lastDigitIndex = charIndex;
    if (pendingHigh < 0) {
      pendingHigh = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(pendingHigh * 16 + v));
      pendingHigh = -1;
    }
    ++i;
    ++charIndex;
  }
  if (pendingHigh >= 0) {
    throw InputFormatError("Нечётное число HEX-цифр (" + std::to_string(digits) + ")",
                           std::string(text), lastDigitIndex);
  }
  return out;
}

ByteArray Bytes::encodeText(std::string_view text, ByteCodec codec, std::string_view ending,
                            bool expand) {
  ByteArray out;
  out.reserve(text.size() + ending.size());
  if (!expand) {
    appendEncoded(codec, text, out);
    appendEncoded(codec, ending, out);
    return out;
  }
  // Plain characters are kept as a slice text[runStart, i) and encoded in one piece whenever an
  // escape interrupts them. Escapes are ASCII, and no byte of a longer UTF-8 sequence is ASCII, so
  // the walk can go byte by byte.
  std::size_t runStart = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto flushRunTo = [&](std::size_t end) {
    appendEncoded(codec, text.substr(runStart, end - runStart), out);
  };
  while (i < n) {
    const char c = text[i];
    if (c == '#' && i + 1 < n) {
      if (text[i + 1] == '#') {  // "##": one "#" stays in the run
        flushRunTo(i + 1);
        i += 2;
        runStart = i;
        continue;
      }
      const int byte = hexPairAt(text, i + 1);
      if (byte >= 0) {
        flushRunTo(i);
        out.push_back(static_cast<std::uint8_t>(byte));
        i += 3;
        runStart = i;
        continue;
      }
    } else if (c == '\\' && i + 1 < n) {
      const char next = text[i + 1];
      const int letter = letterEscape(next);
      if (letter >= 0) {
        flushRunTo(i);
        out.push_back(static_cast<std::uint8_t>(letter));
        i += 2;
        runStart = i;
        continue;
      }
      if (next == '\\') {  // "\\": one "\" stays in the run
        flushRunTo(i + 1);
        i += 2;
        runStart = i;
        continue;
      }
      if (next == 'x' || next == 'X') {
        const int byte = hexPairAt(text, i + 2);
        if (byte >= 0) {
          flushRunTo(i);
          out.push_back(static_cast<std::uint8_t>(byte));
          i += 4;
          runStart = i;
          continue;
        }
      }
    }
    ++i;  // an ordinary character, or an escape that failed and stays as text
  }
  flushRunTo(n);
  if (!ending.empty()) appendEncoded(codec, ending, out);
  return out;
}

std::string Bytes::toHexString(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::string out(bytes.size() * 3 - 1, ' ');
  char* d = out.data();
  for (std::size_t i = 0; i < bytes.size(); ++i, d += 3) {
    d[0] = kHexDigits[bytes[i] >> 4];
    d[1] = kHexDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string Bytes::toAsciiColumn(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size(), '.');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) out[i] = static_cast<char>(bytes[i]);
  }
  return out;
}

std::string Bytes::offset(std::uint64_t n) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n, 16);
  std::string digits(buf, res.ptr);
  for (char& ch : digits) {
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits;
}

std::string Bytes::humanSize(std::uint64_t n) {
  if (n < kKiB) return std::to_string(n) + " Б";
  if (n < kMiB) return fixed(static_cast<double>(n) / kKiB, 1) + " КБ";
  if (n >= kGiB) return fixed(static_cast<double>(n) / kGiB, 2) + " ГБ";
  return fixed(static_cast<double>(n) / kMiB, 1) + " МБ";
}

ByteArray Bytes::toAscii(std::string_view text) {
  ByteArray out;
  appendAsciiEncoded(text, out);
  return out;
}

}  // namespace quorl
