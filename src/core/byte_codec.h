#pragma once
// The three text encodings of a session: encoders from typed text (UTF-8 std::string) to bytes,
// and the display decoders that turn a row's bytes into the text shown, with "·" in place of
// what cannot be shown.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/text_encoding.h"

namespace quorl {

// The encoder a session uses for what it sends; follows the session's display encoding.
enum class ByteCodec : std::uint8_t { utf8, ascii, cp1251 };

constexpr ByteCodec byteCodecFor(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::ascii: return ByteCodec::ascii;
    case TextEncoding::cp1251: return ByteCodec::cp1251;
    case TextEncoding::utf8: break;
  }
  return ByteCodec::utf8;
}

// Shown in place of a byte or character that cannot be shown: U+00B7 MIDDLE DOT.
inline constexpr std::string_view kDisplayReplacement = "\u00B7";
// Sent in place of a character the encoding has no byte for: "?".
inline constexpr std::uint8_t kUnencodableByte = 0x3F;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// ---- reading and writing UTF-8 text ----

// One character of typed text. Malformed input never stops the reader: each maximal ill-formed
// subsequence reads as one U+FFFD of that length. A surrogate written in three bytes (as in
// CESU-8/WTF-8) reads as that surrogate; a high one followed by a low one as the pair's character.
struct TextChar {
  char32_t codePoint;
  std::uint8_t length;  // bytes taken from the text, 1..6
};
TextChar readTextChar(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `cp` (a surrogate or a value past U+10FFFF gives U+FFFD).
void appendUtf8(char32_t cp, std::string& out);
void appendUtf8(char32_t cp, ByteArray& out);

// ---- encoders: text to bytes ----

// Standard UTF-8 (RFC 3629); an unpaired surrogate or malformed input becomes EF BF BD.
void appendUtf8Encoded(std::string_view text, ByteArray& out);
// One byte per code point; 0x3F for every code point from 0x80 (a surrogate pair counts once).
void appendAsciiEncoded(std::string_view text, ByteArray& out);
// By codec: UTF-8, ASCII or Windows-1251 (Cp1251::encode).
void appendEncoded(ByteCodec codec, std::string_view text, ByteArray& out);
ByteArray encodeWith(ByteCodec codec, std::string_view text);

// ---- display decoders: a row's bytes to the text shown ----
// Each is one pass over the bytes; runs that need no change are copied in one piece, so a row with
// nothing to replace costs one copy. The append forms write into a caller's buffer.

// Tab and 0x20..0x7E as themselves; every other byte (0x7F and 0x80.. included) as "·".
void appendAsciiForDisplay(std::span<const std::uint8_t> bytes, std::string& out);
// UTF-8 with U+FFFD for each malformed or truncated sequence, then C0 controls other than tab as "·".
void appendUtf8ForDisplay(std::span<const std::uint8_t> bytes, std::string& out);
// Windows-1251 (0x98 as "·"), then C0 controls other than tab as "·".
void appendCp1251ForDisplay(std::span<const std::uint8_t> bytes, std::string& out);
void appendForDisplay(TextEncoding encoding, std::span<const std::uint8_t> bytes, std::string& out);
std::string decodeForDisplay(TextEncoding encoding, std::span<const std::uint8_t> bytes);

// UTF-8 decoding that never fails: each maximal ill-formed subsequence becomes U+FFFD. Controls
// are kept.
std::string decodeUtf8(std::span<const std::uint8_t> bytes);

// True when `text` holds a code point below 0x20 other than tab.
bool needsSanitising(std::string_view text);
// Every code point below 0x20 other than tab replaced by "·"; DEL, C1 controls, U+FFFD and
// characters beyond the basic plane stay. Returns `text` itself (moved, not copied) when there is
// nothing to replace.
std::string sanitise(std::string text);

}  // namespace quorl
