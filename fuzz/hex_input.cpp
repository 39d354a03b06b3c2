// The send bar's two input syntaxes on any text. Hex input either gives bytes that print back
// to the same bytes or an InputFormatError pointing inside the text; the text encoder never
// fails and, without escapes, sends well-formed UTF-8 as it stands.
#include <string>

#include "core/bytes.h"
#include "fuzz_input.h"

using namespace quorl;
using namespace quorl::fuzz;

namespace {

// Code points of a text as the error positions count them (a byte that starts no sequence
// counts as one).
std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const unsigned mode = input.byte();
  const auto codec = static_cast<ByteCodec>(input.pick(3));
  static const std::string_view kEndings[] = {"", "\r", "\n", "\r\n"};
  const std::string_view ending = kEndings[input.pick(4)];
  const std::string text(asText(input.rest()));

  if (mode % 2 == 0) {
    try {
      const ByteArray bytes = Bytes::parseHexInput(text);
      check(Bytes::parseHexInput(Bytes::toHexString(bytes)) == bytes, "hex does not read back");
      check(Bytes::toAsciiColumn(bytes).size() == bytes.size(), "ASCII column of another length");
    } catch (const InputFormatError& e) {
      check(e.input() == text, "the error does not carry the input");
      if (e.position()) check(*e.position() <= codePoints(text), "an error position past the text");
      check(isUtf8(e.message()) || !isUtf8(text), "an error message that is not UTF-8");
    }
  } else {
    const bool expand = (mode & 2) != 0;
    const ByteArray bytes = Bytes::encodeText(text, codec, ending, expand);
    if (!expand && codec == ByteCodec::utf8 && isUtf8(text)) {
      const std::string expected = text + std::string(ending);
      check(std::string(bytes.begin(), bytes.end()) == expected, "UTF-8 text changed on the way");
    }
  }
  return 0;
}
