// Hex input, the text input syntax with escapes, and the dump/size formatters.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/byte_codec.h"
#include "core/bytes.h"

namespace quorl {
namespace {

// Checks the conversions between text and bytes through tables of literal rows. Input goes two
// ways: parseHexInput reads loosely typed hex digits and throws InputFormatError on bad text,
// while encodeText turns typed text into bytes, expanding escapes and passing the rest through a
// codec. Results are compared as spaced hex made by toHexString, so a mistake in that formatter
// would upset the other tables too; its own output is pinned separately against literals. The
// remaining tests fix the display formatters at the edges of their ranges.
std::string hex(const ByteArray& bytes) { return Bytes::toHexString(bytes); }

struct HexCase {
  const char* name;
  std::string text;
  std::string bytes;  // expected, as spaced hex
};

TEST(BytesParseHexInput, AcceptsSeparatorsAndPrefixes) {
  // Digits are paired after separators and prefixes are dropped, so 1 2 3 4 gives 12 34. A zero is
  // skipped only when an x follows it: in 00x1 the first zero is a digit, 0x is dropped and 1
  // completes the pair as 01.
  const std::vector<HexCase> cases = {
      {"every separator and a 0x prefix", "7E FF-22:44,0x10", "7E FF 22 44 10"},
      {"0x in the middle is skipped", "A0x1", "A1"},
      {"upper-case prefix, lower-case digits", "0X7e0xab", "7E AB"},
      {"line breaks and tabs", "ab\r\n\tCD", "AB CD"},
      {"only blanks", "   ", ""},
      {"empty", "", ""},
      {"a lone prefix", "0x", ""},
      {"zero before a prefix is a digit", "00x1", "01"},
      {"digits split by separators pair across them", "1 2 3 4", "12 34"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(Bytes::parseHexInput(c.text)), c.bytes) << c.name;
  }
}

struct HexErrorCase {
  const char* name;
  // A std::string rather than const char*, because one row holds a zero byte and needs an explicit
  // length.
  std::string text;
  std::string message;
  // For an odd count this is the index of the last digit: 7E F gives 3, while the 3 in its message
  // counts digits without the blank. For a bad character it is that character's index.
  std::size_t position;  // in characters
};

TEST(BytesParseHexInput, FormatErrorsCarryMessageInputAndPosition) {
  const std::vector<HexErrorCase> cases = {
      {"odd digit count", "7EF", "Нечётное число HEX-цифр (3)", 2},
      {"odd count after separators", "7E F", "Нечётное число HEX-цифр (3)", 3},
      {"a single digit", "0", "Нечётное число HEX-цифр (1)", 0},
      {"letter beyond F", "7G", "Недопустимый символ \"G\" в HEX-строке", 1},
      {"Cyrillic letter", "12 Ж", "Недопустимый символ \"Ж\" в HEX-строке", 3},
      {"x without its zero", "0xx1", "Недопустимый символ \"x\" в HEX-строке", 2},
      {"hash is not hex syntax", "#41", "Недопустимый символ \"#\" в HEX-строке", 0},
      {"emoji", "41\xF0\x9F\x98\x80", "Недопустимый символ \"\xF0\x9F\x98\x80\" в HEX-строке", 2},
      {"malformed UTF-8 is named by U+FFFD", "41\xFF", "Недопустимый символ \"\uFFFD\" в HEX-строке", 2},
      {"a control character", std::string("4\0" "1", 3), "Недопустимый символ \"" + std::string(1, '\0') + "\" в HEX-строке", 1},
  };
  for (const auto& c : cases) {
    try {
      Bytes::parseHexInput(c.text);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const InputFormatError& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
      EXPECT_EQ(e.input(), c.text) << c.name;
      // ASSERT, since the next check dereferences the optional; it also leaves the test, so later
      // rows do not run after this failure.
      ASSERT_TRUE(e.position().has_value()) << c.name;
      EXPECT_EQ(*e.position(), c.position) << c.name;
    }
  }
}

struct EncodeCase {
  const char* name;
  std::string text;
  ByteCodec codec;
  std::string ending;
  bool expand;
  std::string bytes;
};

TEST(BytesEncodeText, EscapesAndCodecs) {
  using enum ByteCodec;
  // An incomplete escape stays as plain text and does not use up what follows: in #\x41 the #
  // gives 23 and \x41 still gives 41. Bytes from an escape skip the codec, so #C6 is C6 in all
  // three codecs, whereas a typed Ж is C6 in Windows-1251 and 3F in ASCII.
  const std::vector<EncodeCase> cases = {
      {"hash escape then line ending", "AT#0D", utf8, "\r\n", true, "41 54 0D 0D 0A"},
      {"double hash, lone backslash before %", "## 100\\%", utf8, "", true, "23 20 31 30 30 5C 25"},
      {"\\x and \\X, mixed-case digits", "\\x41\\X4a", utf8, "", true, "41 4A"},
      {"\\x too short", "\\x4", utf8, "", true, "5C 78 34"},
      {"\\x at the end", "\\x", utf8, "", true, "5C 78"},
      {"#4 at the end", "#4", utf8, "", true, "23 34"},
      {"#zz", "#zz", utf8, "", true, "23 7A 7A"},
      {"lone # at the end", "A#", utf8, "", true, "41 23"},
      {"lone \\ at the end", "A\\", utf8, "", true, "41 5C"},
      {"every letter escape", "\\r\\n\\t\\b\\f\\0", utf8, "", true, "0D 0A 09 08 0C 00"},
      {"double backslash keeps the n", "\\\\n", utf8, "", true, "5C 6E"},
      {"## then #41", "###41", utf8, "", true, "23 41"},
      {"backslash before hash is plain", "\\#41", utf8, "", true, "5C 41"},
      {"failed # does not swallow \\x", "#\\x41", utf8, "", true, "23 41"},
      {"escape bypasses UTF-8", "#C0", utf8, "", true, "C0"},
      {"Ж in Windows-1251", "Ж", cp1251, "", true, "C6"},
      {"#C6 in UTF-8", "#C6", utf8, "", true, "C6"},
      {"#C6 in ASCII", "#C6", ascii, "", true, "C6"},
      {"#C6 in Windows-1251", "#C6", cp1251, "", true, "C6"},
      {"runs around an escape", "Привет#0DЖ", cp1251, "", true, "CF F0 E8 E2 E5 F2 0D C6"},
      {"unencodable in ASCII", "Ж\\0", ascii, "", true, "3F 00"},
      {"é in UTF-8", "é", utf8, "\n", true, "C3 A9 0A"},
      {"ending goes through the codec", "A", cp1251, "Ж", true, "41 C6"},
      {"escapes off", "AT\\r", utf8, "", false, "41 54 5C 72"},
      {"escapes off keeps # too", "#0D##", utf8, "\r\n", false, "23 30 44 23 23 0D 0A"},
      {"empty text, ending only", "", utf8, "\r\n", true, "0D 0A"},
      {"nothing at all", "", ascii, "", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(Bytes::encodeText(c.text, c.codec, c.ending, c.expand)), c.bytes) << c.name;
  }
}

TEST(BytesEncodeText, ExpandDefaultsToTrue) {
  EXPECT_EQ(hex(Bytes::encodeText("\\n", ByteCodec::utf8, "")), "0A");
}

TEST(BytesFormat, HexAndAsciiColumns) {
  EXPECT_EQ(Bytes::toHexString(ByteArray{}), "");
  EXPECT_EQ(Bytes::toHexString(ByteArray{0x00, 0x0A, 0xFF}), "00 0A FF");
  EXPECT_EQ(Bytes::toHexString(ByteArray{0xAB}), "AB");
  // The printable range is pinned at its ends: 0x20 and 0x7E print as themselves, 0x1F and 0x7F
  // become dots.
  EXPECT_EQ(Bytes::toAsciiColumn(ByteArray{0x41, 0x00, 0x7E, 0x7F}), "A.~.");
  EXPECT_EQ(Bytes::toAsciiColumn(ByteArray{0x20, 0x1F, 0x80, 0xFF}), " ...");
  EXPECT_EQ(Bytes::toAsciiColumn(ByteArray{}), "");
}

TEST(BytesFormat, Offset) {
  EXPECT_EQ(Bytes::offset(0), "00000000");
  EXPECT_EQ(Bytes::offset(16), "00000010");
  EXPECT_EQ(Bytes::offset(0xABCDEF12), "ABCDEF12");
  // Eight digits are a minimum, not a limit: 2 to the power 32 needs nine, and cutting it to eight
  // would show offset zero again.
  EXPECT_EQ(Bytes::offset(4294967296ULL), "100000000");
  EXPECT_EQ(Bytes::offset(std::numeric_limits<std::uint64_t>::max()), "FFFFFFFFFFFFFFFF");
}

TEST(BytesFormat, HumanSize) {
  // The unit is chosen before rounding: 1048575 is below 1048576, so it is divided by 1024 to
  // about 1023.999 and printed as 1024.0 КБ. Bytes have no decimals, КБ and МБ one, ГБ two.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 Б"},
      {1023, "1023 Б"},
      {1024, "1.0 КБ"},
      {1536, "1.5 КБ"},
      {1048575, "1024.0 КБ"},  // below 1 MiB stays in КБ, rounded
      {1048576, "1.0 МБ"},
      {1073741823, "1024.0 МБ"},
      {1073741824, "1.00 ГБ"},
      {5ULL * 1073741824 + 536870912, "5.50 ГБ"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(Bytes::humanSize(n), text) << n;
}

TEST(BytesToAscii, OneByteEachCodePoint) {
  EXPECT_EQ(hex(Bytes::toAscii("Ж1")), "3F 31");
  EXPECT_EQ(hex(Bytes::toAscii("\xF0\x9F\x98\x80!")), "3F 21");  // a pair counts once
  EXPECT_EQ(hex(Bytes::toAscii("\x7F\x00")), "7F");
}

}  // namespace
}  // namespace quorl
