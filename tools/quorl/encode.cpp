// `quorl encode`: the bytes that a send with the given settings would put on the line.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "command.h"
#include "core/byte_codec.h"
#include "core/bytes.h"
#include "models/enums.h"

namespace quorl::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;  // bad options, and input that breaks the input syntax

constexpr const char* kEncodeHelp =
    "Usage: quorl encode [--mode text|hex] [--encoding utf8|ascii|cp1251]\n"
    "                    [--ending none|cr|lf|crlf] [--no-escapes] [--] TEXT\n"
    "\n"
    "Prints the bytes that sending TEXT with these settings puts on the line, as\n"
    "upper-case hex with one blank between bytes.\n"
    "\n"
    "  --mode text|hex      text: TEXT is encoded and the line ending appended (default);\n"
    "                       hex: TEXT is hex digits (blanks , : - and 0x allowed), no ending\n"
    "  --encoding ENC       utf8 (default), ascii or cp1251 (Windows-1251)\n"
    "  --ending END         none, cr, lf or crlf (default crlf); text mode only\n"
    "  --no-escapes         send #HH, ##, \\r \\n \\t \\b \\f \\0 \\xHH and \\\\ as typed\n"
    "                       instead of turning them into bytes\n"
    "  --help               this text\n"
    "\n"
    "TEXT is taken exactly as given. An input syntax error prints its message on\n"
    "stderr and exits with status 2.\n";

struct EncodeOptions {
  SendMode mode = SendMode::text;
  TextEncoding encoding = TextEncoding::utf8;
  LineEnding ending = LineEnding::crlf;
  bool expandEscapes = true;
  std::optional<std::string> text;
};

// The value named `name` of enumeration E, if any.
template <class E>
std::optional<E> valueNamed(std::string_view name) {
  for (E value : enumValues<E>()) {
    if (enumName(value) == name) return value;
  }
  return std::nullopt;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "quorl encode: %s\n\nTry 'quorl encode --help'.\n", message.c_str());
  return kExitUsage;
}

template <class E>
bool setChoice(std::string_view option, std::string_view value, E& target, std::string& error) {
  const auto parsed = valueNamed<E>(value);
  if (!parsed) {
    error = "invalid value '" + std::string(value) + "' for " + std::string(option);
    return false;
  }
  target = *parsed;
  return true;
}

// Fills `options` from the arguments; returns an error text, empty on success. "--help" is
// reported through `help`.
std::string parseArgs(const Args& args, EncodeOptions& options, bool& help) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool isOption = !optionsEnded && arg.size() > 1 && arg.starts_with("--");
    if (!isOption) {
      if (options.text) return "more than one TEXT given";
      options.text = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help") {
      help = true;
      return {};
    }
    if (arg == "--no-escapes") {
      options.expandEscapes = false;
      continue;
    }
    // --name VALUE or --name=VALUE
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--mode" && name != "--encoding" && name != "--ending") {
      return "unknown option '" + arg + "'";
    }
    if (!value) {
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      value = args[++i];
    }
    std::string error;
    const bool ok = name == "--mode"       ? setChoice(name, *value, options.mode, error)
                    : name == "--encoding" ? setChoice(name, *value, options.encoding, error)
                                           : setChoice(name, *value, options.ending, error);
    if (!ok) return error;
  }
  if (!help && !options.text) return "TEXT is missing";
  return {};
}

// Encodes as the session does: hex mode parses hex, text mode encodes with escapes and ending.
ByteArray encodeInput(const EncodeOptions& options) {
  if (options.mode == SendMode::hex) return Bytes::parseHexInput(*options.text);
  return Bytes::encodeText(*options.text, byteCodecFor(options.encoding),
                           lineEndingBytes(options.ending), options.expandEscapes);
}

int runEncode(const Args& args) {
  EncodeOptions options;
  bool help = false;
  if (const std::string error = parseArgs(args, options, help); !error.empty()) {
    return usageError(error);
  }
  if (help) {
    std::fputs(kEncodeHelp, stdout);
    return kExitOk;
  }
  try {
    const ByteArray bytes = encodeInput(options);
    std::printf("%s\n", Bytes::toHexString(bytes).c_str());
    return kExitOk;
  } catch (const InputFormatError& e) {
    std::fwrite(e.message().data(), 1, e.message().size(), stderr);
    std::fputc('\n', stderr);
    return kExitUsage;
  }
}

const Registration registration{
    {"encode", "bytes that a send with the given settings puts on the line", runEncode}};

}  // namespace

}  // namespace quorl::cli
