// `quorl encode`: the bytes that a send with the given settings would put on the line.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "command.h"
#include "command_line.h"
#include "core/byte_codec.h"
#include "core/bytes.h"
#include "models/enums.h"

namespace quorl::cli {

namespace {

const QString kDescription = QStringLiteral(
    "Печатает байты, которые отправка ТЕКСТА с этими настройками выдаёт в линию, в HEX\n"
    "заглавными буквами, по пробелу между байтами. ТЕКСТ берётся ровно как дан (текст,\n"
    "похожий на параметр, — после «--»). Ошибка синтаксиса ввода печатается на stderr,\n"
    "код выхода 2.");

// The initial values are the defaults the help text promises, so change both together. `text` has
// no value until runEncode has checked the positionals, and encodeInput dereferences it without a
// test.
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
  // Compares against the enumName of each value in turn. The match is exact, letter case and
  // surrounding spaces included.
  for (E value : enumValues<E>()) {
    if (enumName(value) == name) return value;
  }
  return std::nullopt;
}

// The value of `option` in `cli` as a value of enumeration E; an error text names a bad one.
template <class E>
bool setChoice(const CommandLine& cli, const QCommandLineOption& option, E& target,
               QString& error) {
  // An option that was not given counts as success and leaves the default in `target`.
  if (!cli.isSet(option)) return true;
  const QString value = cli.value(option);
  const auto parsed = valueNamed<E>(value.toStdString());
  if (!parsed) {
    // Both texts go into one arg() call, which fills the places in a single pass: a "%2" typed by
    // the user inside the value is not replaced in turn. `--mode foo` gives "--mode: недопустимое
    // значение «foo»".
    error = QStringLiteral("--%2: недопустимое значение «%1»").arg(value, option.names().first());
    return false;
  }
  target = *parsed;
  return true;
}

// Encodes as the session does: hex mode parses hex, text mode encodes with escapes and ending.
ByteArray encodeInput(const EncodeOptions& options) {
  // Hex mode uses neither the encoding, the line ending nor the escape setting: "01 03" gives just
  // those two bytes even though `ending` is crlf by default.
  if (options.mode == SendMode::hex) return Bytes::parseHexInput(*options.text);
  // With the defaults, the text "A" becomes 41 0D 0A: one UTF-8 byte, then CR LF.
  return Bytes::encodeText(*options.text, byteCodecFor(options.encoding),
                           lineEndingBytes(options.ending), options.expandEscapes);
}

int runEncode(const QStringList& args) {
  CommandLine cli(QStringLiteral("encode"), kDescription);
  const QCommandLineOption modeOption(
      QStringLiteral("mode"),
      QStringLiteral("text: ТЕКСТ кодируется и дописывается конец строки (по умолчанию); hex: "
                     "ТЕКСТ — HEX-цифры (можно пробелы , : - и 0x), без конца строки"),
      QStringLiteral("text|hex"));
  const QCommandLineOption encodingOption(
      QStringLiteral("encoding"),
      QStringLiteral("utf8 (по умолчанию), ascii или cp1251 (Windows-1251)"),
      QStringLiteral("utf8|ascii|cp1251"));
  const QCommandLineOption endingOption(
      QStringLiteral("ending"),
      QStringLiteral("none, cr, lf или crlf (по умолчанию crlf); только в режиме text"),
      QStringLiteral("none|cr|lf|crlf"));
  const QCommandLineOption noEscapesOption(
      QStringLiteral("no-escapes"),
      QStringLiteral("отправлять #HH, ##, \\r \\n \\t \\b \\f \\0 \\xHH и \\\\ как набраны, "
                     "а не превращать в байты"));
  // The list holds pointers, so the options are not copied into it; the same objects are queried
  // after parsing.
  for (const auto* option : {&modeOption, &encodingOption, &endingOption, &noEscapesOption}) {
    cli.addOption(*option);
  }
  cli.addPositional(QStringLiteral("ТЕКСТ"), QStringLiteral("что отправить"),
                    QStringLiteral("[--] ТЕКСТ"));
  if (const auto status = cli.parse(args)) return *status;

  EncodeOptions options;
  options.expandEscapes = !cli.isSet(noEscapesOption);
  QString error;
  // The || stops at the first bad value, so `error` describes that one and later options are not
  // looked at.
  if (!setChoice(cli, modeOption, options.mode, error) ||
      !setChoice(cli, encodingOption, options.encoding, error) ||
      !setChoice(cli, endingOption, options.ending, error)) {
    return cli.usageError(error);
  }
  const QStringList texts = cli.positionals();
  // Tests the number of arguments, not their length: an empty argument ("") is a TEXT and passes.
  if (texts.isEmpty()) return cli.usageError(QStringLiteral("не указан ТЕКСТ"));
  // Several words are refused, not joined, because the shell has already dropped the exact spacing
  // between them. `quorl encode a b` is an error; `quorl encode "a b"` is one TEXT.
  if (texts.size() > 1) return cli.usageError(QStringLiteral("указано больше одного ТЕКСТА"));
  options.text = texts.first().toStdString();

  // Encoding finishes before anything is printed, so input that fails to parse leaves stdout
  // empty.
  try {
    const ByteArray bytes = encodeInput(options);
    std::printf("%s\n", Bytes::toHexString(bytes).c_str());
    return kExitOk;
  } catch (const InputFormatError& e) {
    print(stderr, e.message() + "\n");
    return kExitUsage;
  }
}

const Registration registration{
    {"encode", "байты, которые отправка с заданными настройками выдаёт в линию", runEncode}};

}  // namespace

}  // namespace quorl::cli
