#pragma once
// Stateless byte helpers: the hex input syntax, the text input syntax with byte escapes, hex and
// ASCII columns of a dump, the offset column and human-readable byte counts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

using ByteArray = std::vector<std::uint8_t>;

// The text encoder of a session; defined in core/byte_codec.h (included at the end of this file).
enum class ByteCodec : std::uint8_t;

// What the user typed does not follow the input syntax. `message()` is the Russian message that
// the send bar shows (`what()` holds the same text, but ends early should the offending character
// be NUL); `input()` is the whole text as typed; `position()` is the index, counted in characters
// (Unicode code points) from 0, of the offending character — for an odd number of hex digits, of
// the digit left without a pair.
class InputFormatError : public std::runtime_error {
 public:
  InputFormatError(std::string message, std::string input, std::optional<std::size_t> position);

  const std::string& message() const noexcept { return _message; }
  const std::string& input() const noexcept { return _input; }
  std::optional<std::size_t> position() const noexcept { return _position; }

 private:
  std::string _message;
  std::string _input;
  std::optional<std::size_t> _position;
};

class Bytes {
 public:
  Bytes() = delete;

  // Hex digits with blanks, ",", ":", "-", CR, LF, tab between them and "0x" prefixes anywhere.
  // Throws InputFormatError on any other character ("Недопустимый символ "G" в HEX-строке") or on
  // an odd number of digits ("Нечётное число HEX-цифр (3)"). Only separators: no bytes.
  static ByteArray parseHexInput(std::string_view text);

  // `text` (UTF-8) encoded by `codec`, with the escapes #HH, ##, \r \n \t \b \f \0 \xHH \XHH and
  // \\ turned into their bytes when `expand` is true; then `ending` encoded by `codec`. Escaped
  // bytes bypass the codec. Never fails: what the codec cannot encode becomes "?".
  static ByteArray encodeText(std::string_view text, ByteCodec codec, std::string_view ending,
                              bool expand = true);

  // Each byte as two upper-case hex digits, one blank between bytes; "" for no bytes.
  static std::string toHexString(std::span<const std::uint8_t> bytes);
  // One character per byte: 0x20..0x7E as themselves, "." for every other byte.
  static std::string toAsciiColumn(std::span<const std::uint8_t> bytes);
  // Upper-case hexadecimal, at least 8 digits ("00000010"), never cut.
  static std::string offset(std::uint64_t n);
  // "1023 Б", "1.5 КБ", "1.0 МБ", "1.00 ГБ".
  static std::string humanSize(std::uint64_t n);

  // Text to ASCII: one byte per code point, "?" (0x3F) for every code point from 0x80.
  static ByteArray toAscii(std::string_view text);
};

}  // namespace quorl

#include "core/byte_codec.h"
