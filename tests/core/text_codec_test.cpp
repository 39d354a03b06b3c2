// Windows-1251, the ASCII and UTF-8 encoders, and the display decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "core/cp1251.h"

namespace quorl {
namespace {

// Checks both directions between UTF-8 text and bytes. The single-byte encoders replace a
// character their codec lacks with 3F; the display decoders replace controls below 0x20 other than
// tab with a dot, and malformed UTF-8 with U+FFFD. Decoding for display corresponds to plain
// decoding followed by sanitise, and both halves are also tested alone. bytesOf turns the strings
// in the rows into input bytes, and hex makes encoder results readable when a row fails.
ByteArray bytesOf(std::string_view s) { return ByteArray(s.begin(), s.end()); }
std::string hex(const ByteArray& bytes) { return Bytes::toHexString(bytes); }

TEST(Cp1251, DecodesPublishedTable) {
  EXPECT_EQ(Cp1251::decode(ByteArray{0xC0, 0xE0, 0xA8, 0xB8, 0xB9, 0x88}), "АаЁё№€");
  // 0x98 and 0xB7 both decode to ·: the first has no character of its own and gets the dot as a
  // replacement, the second really is that character.
  EXPECT_EQ(Cp1251::decode(ByteArray{0x80, 0x98, 0xA0, 0xB7, 0xFF}), "Ђ·\u00A0·я");
  EXPECT_EQ(Cp1251::decode(ByteArray{0x0D, 0x41, 0x7F}), "\rA\x7F");  // controls are kept
  EXPECT_FALSE(Cp1251::codePoint(0x98).has_value());
  EXPECT_EQ(Cp1251::codePoint(0x99), U'\u2122');
}

TEST(Cp1251, EveryAssignedByteRoundTrips) {
  int assigned = 0;
  for (int b = 0; b < 256; ++b) {
    // codePoint is empty for 0x98, so the dereference further down would be undefined for it.
    if (b == 0x98) continue;
    const ByteArray one{static_cast<std::uint8_t>(b)};
    const std::string text = Cp1251::decode(one);
    EXPECT_EQ(Cp1251::encode(text), one) << "byte " << b << " decoded as " << text;
    EXPECT_EQ(Cp1251::byteFor(*Cp1251::codePoint(static_cast<std::uint8_t>(b))), b);
    ++assigned;
  }
  EXPECT_EQ(assigned, 255);
  // The unassigned byte is shown as "·", which is sent back as its own byte.
  EXPECT_EQ(hex(Cp1251::encode(Cp1251::decode(ByteArray{0x98}))), "B7");
}

TEST(Cp1251, Encodes) {
  // One code point gives one byte, 3F where Windows-1251 has no place for it. The literal is split
  // into \xFF and A because a hex escape takes in every hex digit that follows it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Привет", "CF F0 E8 E2 E5 F2"},
      {"€", "88"},
      {"é", "3F"},
      {"\xF0\x9F\x98\x80", "3F"},  // one emoji, one byte
      {"A\tЁё", "41 09 A8 B8"},
      {"\xFF" "A", "3F 41"},       // malformed UTF-8
      {"\u0098", "3F"},            // the code point that 0x98 does not stand for
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(hex(Cp1251::encode(text)), bytes) << text;
}

struct EncoderCase {
  const char* name;
  ByteCodec codec;
  std::string text;
  std::string bytes;
};

TEST(TextEncoders, ByCodec) {
  using enum ByteCodec;
  // Surrogates written in UTF-8 are read as UTF-16 halves: ED A0 BD ED B8 80 is D83D and DE00,
  // which join to U+1F600, or F0 9F 98 80. A lone half becomes one EF BF BD, whereas the display
  // decoder gives three U+FFFD for it.
  const std::vector<EncoderCase> cases = {
      {"ASCII replaces Ж", ascii, "Ж1", "3F 31"},
      {"ASCII counts a pair once", ascii, "\xF0\x9F\x98\x80", "3F"},
      {"ASCII keeps DEL", ascii, "\x7F", "7F"},
      {"UTF-8 as is", utf8, "é€\xF0\x9F\x98\x80", "C3 A9 E2 82 AC F0 9F 98 80"},
      {"UTF-8 lone high surrogate", utf8, "A\xED\xA0\x80" "B", "41 EF BF BD 42"},
      {"UTF-8 lone low surrogate", utf8, "\xED\xB0\x80", "EF BF BD"},
      {"UTF-8 surrogate pair written in six bytes", utf8, "\xED\xA0\xBD\xED\xB8\x80", "F0 9F 98 80"},
      {"UTF-8 truncated sequence", utf8, "\xE2\x82", "EF BF BD"},
      {"UTF-8 stray continuation", utf8, "\x80" "A", "EF BF BD 41"},
      {"Windows-1251", cp1251, "Жж", "C6 E6"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(encodeWith(c.codec, c.text)), c.bytes) << c.name;
  EXPECT_EQ(byteCodecFor(TextEncoding::utf8), ByteCodec::utf8);
  EXPECT_EQ(byteCodecFor(TextEncoding::ascii), ByteCodec::ascii);
  EXPECT_EQ(byteCodecFor(TextEncoding::cp1251), ByteCodec::cp1251);
}

struct DisplayCase {
  const char* name;
  TextEncoding encoding;
  std::string bytes;
  std::string shown;
};

TEST(DisplayDecoders, ReplaceWhatCannotBeShown) {
  using enum TextEncoding;
  const std::string fffd = "\uFFFD";
  // The number of U+FFFD depends on how far a sequence could still be valid: E2 82 before A is one
  // cut-off character and gives one, while in ED A0 80 the second byte cannot follow ED, so each
  // byte gives its own. ASCII also hides DEL, which the other two encodings keep.
  const std::vector<DisplayCase> cases = {
      {"ASCII", ascii, std::string("A\0\t\x7F\xC3\xA9", 6), "A·\t···"},
      {"ASCII keeps printable runs", ascii, "hello, world 0123456789", "hello, world 0123456789"},
      {"UTF-8 é", utf8, "\xC3\xA9", "é"},
      {"UTF-8 lone lead byte", utf8, "\xC3", fffd},
      {"UTF-8 escape sequence", utf8, "\x1B[A", "·[A"},
      {"UTF-8 keeps tab, DEL and C1", utf8, "\t\x7F\xC2\x85", "\t\x7F\xC2\x85"},
      {"UTF-8 keeps astral characters", utf8, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"UTF-8 CR LF", utf8, "\r\n", "··"},
      {"UTF-8 truncated then ASCII", utf8, "\xE2\x82" "A", fffd + "A"},
      {"UTF-8 encoded surrogate", utf8, "\xED\xA0\x80", fffd + fffd + fffd},
      {"UTF-8 overlong", utf8, "\xC0\xAF", fffd + fffd},
      {"UTF-8 past U+10FFFF", utf8, "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"UTF-8 control after a long clean run", utf8, "0123456789abcdefghij\x01" "xyz", "0123456789abcdefghij·xyz"},
      {"UTF-8 invalid byte in the middle of a word", utf8, "abcdefg\xFFhijklmnop", "abcdefg" + fffd + "hijklmnop"},
      {"Windows-1251 LF inside a row", cp1251, "A\nB", "A·B"},
      {"Windows-1251 letters and 0x98", cp1251, "\xC0\xE0\x98\x88", "Аа·€"},
      {"Windows-1251 keeps tab and DEL", cp1251, "\t\x7F", "\t\x7F"},
      {"empty", utf8, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeForDisplay(c.encoding, bytesOf(c.bytes)), c.shown) << c.name;
  }
}

TEST(DisplayDecoders, AppendKeepsWhatIsThere) {
  std::string out = "> ";
  appendForDisplay(TextEncoding::utf8, bytesOf("a\x01"), out);
  appendForDisplay(TextEncoding::cp1251, ByteArray{0xC6}, out);
  appendForDisplay(TextEncoding::ascii, ByteArray{0xC6}, out);
  EXPECT_EQ(out, "> a·Ж·");
}

TEST(Sanitise, ReplacesOnlyC0ControlsOtherThanTab) {
  // The length 7 keeps the zero byte inside the string; without it the text would end after b.
  EXPECT_EQ(sanitise(std::string("a\x01\x1F\nb\0c", 7)), "a···b·c");
  EXPECT_EQ(sanitise("\t\x7F\u0085\uFFFD\xF0\x9F\x98\x80"), "\t\x7F\u0085\uFFFD\xF0\x9F\x98\x80");
  EXPECT_TRUE(needsSanitising("ok\r"));
  EXPECT_FALSE(needsSanitising("ok\tЖ"));
}

TEST(Sanitise, CleanTextIsReturnedWithoutCopy) {
  // 200 characters are too long for the buffer inside a std::string, so the text is on the heap
  // and a move hands over the pointer. A short string would change its address even when moved.
  std::string text(200, 'x');
  text += "Жё\t";
  const char* storage = text.data();
  const std::string result = sanitise(std::move(text));
  EXPECT_EQ(result.data(), storage);
  // 200 letters x, two bytes each for Ж and ё, and one tab.
  EXPECT_EQ(result.size(), 205u);
}

TEST(DecodeUtf8, KeepsControlsAndReplacesMalformed) {
  EXPECT_EQ(decodeUtf8(bytesOf("\r\n\xC3\xA9\xC3")), "\r\né\uFFFD");
}

}  // namespace
}  // namespace quorl
