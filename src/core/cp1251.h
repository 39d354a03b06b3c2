#pragma once
// Windows-1251, the Cyrillic code page: bytes 0x00..0x7F are ASCII, 0x80..0xFF follow the published
// table, and 0x98 is unassigned.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace quorl {

class Cp1251 {
 public:
  Cp1251() = delete;

  // The code point of `byte`; none for the unassigned 0x98.
  static std::optional<char32_t> codePoint(std::uint8_t byte);
  // The byte of `cp`; none when Windows-1251 has no byte for it.
  static std::optional<std::uint8_t> byteFor(char32_t cp);

  // Bytes to UTF-8 text; 0x98 becomes "·". Controls are kept. Never fails.
  static std::string decode(std::span<const std::uint8_t> bytes);
  static void appendDecoded(std::span<const std::uint8_t> bytes, std::string& out);
  // As appendDecoded, with C0 controls other than tab shown as "·" too: the display's form.
  static void appendDecodedForDisplay(std::span<const std::uint8_t> bytes, std::string& out);

  // UTF-8 text to bytes, one per code point (a surrogate pair counts once); 0x3F for a code point
  // with no Windows-1251 byte.
  static ByteArray encode(std::string_view text);
  static void appendEncoded(std::string_view text, ByteArray& out);
};

}  // namespace quorl
