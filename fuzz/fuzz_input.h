#pragma once
// Cuts a fuzz input into the choices of a target: small numbers taken from the front and chunks
// of the rest, so that one input decides both the settings and how the bytes are split.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <string_view>

namespace quorl::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : _data(data, size) {}

  bool empty() const { return _data.empty(); }
  std::size_t remaining() const { return _data.size(); }

  // One byte from the front (0 once the input is used up).
  std::uint8_t byte() {
    if (_data.empty()) return 0;
    const std::uint8_t b = _data.front();
    _data = _data.subspan(1);
    return b;
  }
  // A number in 0 .. count-1 from one byte.
  unsigned pick(unsigned count) { return count == 0 ? 0 : byte() % count; }
  bool flag() { return (byte() & 1) != 0; }

  // The next chunk: its length is one byte from the front (0 stands for "all the rest").
  std::span<const std::uint8_t> chunk() {
    std::size_t length = byte();
    if (length == 0 || length > _data.size()) length = _data.size();
    const auto out = _data.first(length);
    _data = _data.subspan(length);
    return out;
  }
  // `length` bytes (fewer at the end).
  std::span<const std::uint8_t> take(std::size_t length) {
    length = std::min(length, _data.size());
    const auto out = _data.first(length);
    _data = _data.subspan(length);
    return out;
  }
  std::span<const std::uint8_t> rest() { return take(_data.size()); }

 private:
  std::span<const std::uint8_t> _data;
};

inline std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A broken promise of the code under test: said on stderr, then a crash the fuzzer records.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

}  // namespace quorl::fuzz

namespace quorl::fuzz {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
inline bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace quorl::fuzz
