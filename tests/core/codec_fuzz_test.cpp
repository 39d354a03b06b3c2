// Random text and bytes through the input syntax and the decoders, from fixed seeds so that a
// failure repeats. Each check is a property that holds for every input.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "core/cp1251.h"

namespace quorl {
namespace {

// Feeds random data to the byte and text conversions and checks properties that need no table of
// expected results: a round trip gives back the same bytes, two routes agree, or the output stays
// within bounds. Each test seeds its own Random, so its data does not depend on which other tests
// ran. Random::text builds input around the escape and hex syntax, and isValidUtf8 and
// hasHiddenControl judge results without using the code under test. The checks are ASSERT, so a
// test stops at its first counterexample.
constexpr int kRounds = 3000;

class Random {
 public:
  explicit Random(std::uint32_t seed) : _engine(seed) {}
  // Returns 0 to n - 1; n must be at least 1, since 0 - 1 wraps to the largest size_t. The C++
  // standard fixes the engine's sequence but not the distribution's, so a seed may give different
  // data with another standard library.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_engine); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  ByteArray bytes(std::size_t maxLength) {
    ByteArray out(below(maxLength + 1));
    for (auto& b : out) b = static_cast<std::uint8_t>(below(256));
    return out;
  }

  // Text from pieces that matter to the input syntax, plus Cyrillic, controls and broken UTF-8.
  std::string text(std::size_t maxPieces) {
    // Pieces combine into syntax that none of them holds alone: #, 0 and 7 in a row form the
    // escape #07, and \xC3 followed by a letter is a broken sequence.
    static const std::vector<std::string> pieces = {
        "#", "##", "\\", "\\\\", "\\x", "\\X", "x", "0x", "0", "7", "a", "F", "g", "G", " ", ",",
        ":", "-", "\r", "\n", "\t", "r", "n", "b", "f", "%", "Ж", "ё", "€", "é", "\xF0\x9F\x98\x80",
        std::string(1, '\0'), "\x01", "\x7F", "\xC2\x85", "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80"};
    std::string out;
    const std::size_t n = below(maxPieces + 1);
    for (std::size_t i = 0; i < n; ++i) out += pieces[below(pieces.size())];
    return out;
  }

 private:
  std::mt19937 _engine;
};

ByteArray bytesOf(std::string_view s) { return ByteArray(s.begin(), s.end()); }

// Valid UTF-8 is exactly what survives a trip through QString unchanged.
bool isValidUtf8(const std::string& s) {
  // fromRawData borrows the buffer of s, which outlives this call. Malformed input comes back as
  // U+FFFD, so FF turns into EF BF BD and the comparison fails.
  const QByteArray raw = QByteArray::fromRawData(s.data(), static_cast<qsizetype>(s.size()));
  return QString::fromUtf8(raw).toUtf8() == raw;
}

bool hasHiddenControl(const std::string& s) {
  // unsigned char matters: where plain char is signed, the bytes of Ж would be negative and count
  // as below 0x20.
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\t') return true;
  }
  return false;
}

TEST(CodecFuzz, HexStringParsesBackToTheSameBytes) {
  Random rnd(0xC0DEC5);
  static const char* separators[] = {" ", ",", ":", "-", "\n", "\r", "\t", ", ", " - "};
  for (int round = 0; round < kRounds; ++round) {
    const ByteArray bytes = rnd.bytes(40);
    ASSERT_EQ(Bytes::parseHexInput(Bytes::toHexString(bytes)), bytes);

    // The same bytes typed loosely: lower case, 0x prefixes, any separators or none.
    std::string loose;
    for (std::uint8_t b : bytes) {
      // The prefix stays unambiguous without a separator: A0 followed by 0x1F is A00x1F, where A0
      // is a pair and the second zero belongs to the prefix.
      if (rnd.chance(30)) loose += rnd.chance(50) ? "0x" : "0X";
      std::string pair = Bytes::toHexString(ByteArray{b});
      if (rnd.chance(50)) {
        for (char& c : pair) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      loose += pair;
      if (rnd.chance(60)) loose += separators[rnd.below(std::size(separators))];
    }
    ASSERT_EQ(Bytes::parseHexInput(loose), bytes) << loose;
  }
}

TEST(CodecFuzz, ParseHexInputFailsOnlyWithFormatErrors) {
  Random rnd(20261215);
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = rnd.text(12);
    try {
      const ByteArray bytes = Bytes::parseHexInput(text);
      // Each byte used up two digits, and prefixes and separators only add to the text.
      ASSERT_LE(bytes.size() * 2, text.size());
    } catch (const InputFormatError& e) {
      ASSERT_EQ(e.input(), text);
      ASSERT_TRUE(e.position().has_value());
      // An error points at an existing character; empty text is no error, and there are never more
      // characters than the bytes counted by size().
      ASSERT_LT(*e.position(), text.size());
      const std::string& message = e.message();
      ASSERT_TRUE(message.starts_with("Недопустимый символ \"") ||
                  message.starts_with("Нечётное число HEX-цифр ("))
          << message;
      ASSERT_TRUE(isValidUtf8(message)) << "message of " << Bytes::toHexString(bytesOf(text));
    }
  }
}

TEST(CodecFuzz, EscapedBytesComeBackExactly) {
  Random rnd(7);
  for (int round = 0; round < kRounds; ++round) {
    const ByteArray bytes = rnd.bytes(30);
    // Write every byte in one of the forms the syntax offers for it.
    std::string text;
    for (std::uint8_t b : bytes) {
      const std::string pair = Bytes::toHexString(ByteArray{b});
      switch (rnd.below(4)) {
        case 0: text += "#" + pair; break;
        case 1: text += (rnd.chance(50) ? "\\x" : "\\X") + pair; break;
        default:
          if (b == '#') text += "##";
          else if (b == '\\') text += "\\\\";
          else if (b >= 0x20 && b < 0x7F) text += static_cast<char>(b);
          else text += "#" + pair;
      }
    }
    // The codec cannot matter here: the text is pure ASCII, and bytes from 0x80 up are written as
    // escapes, which skip the codec.
    for (ByteCodec codec : {ByteCodec::utf8, ByteCodec::ascii, ByteCodec::cp1251}) {
      ASSERT_EQ(Bytes::encodeText(text, codec, ""), bytes) << text;
    }
  }
}

TEST(CodecFuzz, EncodeTextNeverFails) {
  Random rnd(99);
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = rnd.text(16);
    const std::string ending = rnd.chance(50) ? "\r\n" : "";
    for (ByteCodec codec : {ByteCodec::utf8, ByteCodec::ascii, ByteCodec::cp1251}) {
      const ByteArray expanded = Bytes::encodeText(text, codec, ending, true);
      const ByteArray plain = Bytes::encodeText(text, codec, ending, false);
      if (text.find_first_of("#\\") == std::string::npos) {
        ASSERT_EQ(expanded, plain);
      }
      // At most three bytes (a replacement) for each byte of text.
      ASSERT_LE(plain.size(), text.size() * 3 + ending.size());
    }
    // Malformed text is left out because encoding replaces its bad bytes, so it could not come
    // through unchanged.
    if (isValidUtf8(text)) {
      const ByteArray plain = Bytes::encodeText(text, ByteCodec::utf8, ending, false);
      ASSERT_EQ(std::string(plain.begin(), plain.end()), text + ending);
    }
  }
}

TEST(CodecFuzz, DisplayDecodersGiveCleanText) {
  Random rnd(0x51A);
  for (int round = 0; round < kRounds; ++round) {
    const ByteArray bytes = rnd.bytes(48);
    for (TextEncoding enc : {TextEncoding::utf8, TextEncoding::ascii, TextEncoding::cp1251}) {
      const std::string shown = decodeForDisplay(enc, bytes);
      ASSERT_TRUE(isValidUtf8(shown)) << Bytes::toHexString(bytes);
      ASSERT_FALSE(hasHiddenControl(shown)) << Bytes::toHexString(bytes);
    }
    // Each path agrees with decoding first and sanitising afterwards.
    ASSERT_EQ(decodeForDisplay(TextEncoding::utf8, bytes), sanitise(decodeUtf8(bytes)));
    ASSERT_EQ(decodeForDisplay(TextEncoding::cp1251, bytes), sanitise(Cp1251::decode(bytes)));
    // ASCII: one character per byte.
    const QString ascii = QString::fromUtf8(decodeForDisplay(TextEncoding::ascii, bytes));
    // Counted in QString's UTF-16 units, because the dot · takes two bytes in UTF-8.
    ASSERT_EQ(static_cast<std::size_t>(ascii.size()), bytes.size());
    // Windows-1251 gives one character per byte, all in the basic plane.
    const QString cyr = QString::fromUtf8(Cp1251::decode(bytes));
    ASSERT_EQ(static_cast<std::size_t>(cyr.size()), bytes.size());
  }
}

TEST(CodecFuzz, CleanUtf8IsShownUnchanged) {
  Random rnd(4242);
  // DEL, the C1 control C2 85 and a genuine U+FFFD count as clean; of the controls below 0x20 only
  // tab does.
  static const std::vector<std::string> chars = {"a", "Z", " ", "\t", "~", "\x7F", "Ж", "ё", "€",
                                                 "\xC2\x85", "\uFFFD", "\xF0\x9F\x98\x80", "0"};
  for (int round = 0; round < kRounds; ++round) {
    std::string text;
    const std::size_t n = rnd.below(40);
    for (std::size_t i = 0; i < n; ++i) text += chars[rnd.below(chars.size())];
    ASSERT_EQ(decodeForDisplay(TextEncoding::utf8, ByteArray(text.begin(), text.end())), text);
    ASSERT_FALSE(needsSanitising(text));
  }
}

}  // namespace
}  // namespace quorl
