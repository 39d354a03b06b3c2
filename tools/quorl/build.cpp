// `quorl build`: one catalogue operation's frame, from values typed as in the builder's form.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "core/bytes.h"
#include "protocol/dav_catalog.h"

namespace quorl::cli {

namespace {

// Turns typed text into one line of hex, or into a usage error before any frame is printed. The
// registration at the end ties runBuild to the word "build". runBuild resolves the operation
// number first, because the operation's field list decides how the remaining arguments are read,
// then lays the typed values over the initial ones and hands the result to the frame builder.
// fieldValue parses and checks each typed value, and its error texts are put together by fieldName
// and choiceList.
constexpr std::uint32_t kDefaultFrameId = 1;

const QString kDescription = QStringLiteral(
    "Печатает кадр запроса DAV операции каталога N (её номер в «quorl catalog») в HEX\n"
    "заглавными буквами, по пробелу между байтами.\n"
    "\n"
    "ЗНАЧЕНИЯ — параметры операции в порядке полей, как их вводят в форме конструктора:\n"
    "десятичные числа в пределах поля, с 1 там, где контроллер считает с 0 (реле 1\n"
    "уходит как 00); выбор — его значением (число перед подписью в «quorl catalog»).\n"
    "Фиксированные поля значений не берут. Пропущенные в конце параметры сохраняют\n"
    "начальное значение. Значение, которое не читается или вне пределов, называется\n"
    "на stderr вместе с полем, код выхода 2.");

// Frame ID as typed: decimal, or hex after "0x"/"0X"; 32 bits.
std::optional<std::uint32_t> parseFrameId(std::string_view text) {
  int base = 10;
  // The prefix counts only when a digit position follows it: "0x1F" is read in base 16 as 31,
  // while a bare "0x" stays decimal and is refused because parsing stops at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
  // Both checks are needed: from_chars reports 4294967296 as out of range, but for "12ab" it
  // succeeds with 12 and merely stops early, which only the end pointer shows.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// "field 2 "Действие"": how messages name a field (1-based position in the operation).
std::string fieldName(std::size_t index, const DavField& field) {
  return "field " + std::to_string(index + 1) + " \"" + std::string(field.label) + "\"";
}

// Lists the permitted values as "0 (label), 1 (label)" for the error text, with the separator put
// before every entry but the first.
std::string choiceList(const DavField& field) {
  std::string text;
  for (const DavChoice& choice : field.choices) {
    if (!text.empty()) text += ", ";
    text += std::to_string(choice.value) + " (" + std::string(choice.label) + ")";
  }
  return text;
}

// The value of one field from its typed text, or an error text naming the field.
std::optional<std::int64_t> fieldValue(std::size_t index, const DavField& field,
                                       const std::string& typed, std::string& error) {
  // The error text is set only when nullopt is returned, so the caller reads it only then.
  const auto value = parseDavInteger(typed);
  if (!value) {
    error = fieldName(index, field) + ": '" + typed + "' is not a decimal number";
    return std::nullopt;
  }
  if (field.accepts(*value)) return value;
  if (field.kind == DavFieldKind::choice) {
    error = fieldName(index, field) + ": " + std::to_string(*value) + " is not one of " +
            choiceList(field);
  } else {
    error = fieldName(index, field) + ": " + std::to_string(*value) + " is out of range " +
            std::to_string(field.min) + "–" + std::to_string(field.max);
  }
  return std::nullopt;
}

int runBuild(const QStringList& args) {
  CommandLine cli(QStringLiteral("build"), kDescription);
  const QCommandLineOption opOption(QStringLiteral("op"),
                                    QStringLiteral("операция, от 1 до размера каталога"),
                                    QStringLiteral("N"));
  const QCommandLineOption idOption(
      QStringLiteral("id"),
      QStringLiteral("ID кадра, десятичный или 0x-HEX, от 0 до 0xFFFFFFFF (по умолчанию 1)"),
      QStringLiteral("ID"));
  cli.addOption(opOption);
  cli.addOption(idOption);
  cli.addPositional(QStringLiteral("ЗНАЧЕНИЯ"), QStringLiteral("параметры операции"),
                    QStringLiteral("[--] [ЗНАЧЕНИЕ…]"));
  if (const auto status = cli.parse(args)) return *status;
  if (!cli.isSet(opOption)) return cli.usageError(QStringLiteral("не указан --op N"));
  const std::string opText = cli.value(opOption).toStdString();
  std::uint32_t id = kDefaultFrameId;
  if (cli.isSet(idOption)) {
    const std::string idText = cli.value(idOption).toStdString();
    const auto parsed = parseFrameId(idText);
    if (!parsed) {
      return cli.usageError(QString::fromStdString(
          "--id '" + idText + "' is not a decimal or 0x-hex number of 32 bits"));
    }
    id = *parsed;
  }
  std::vector<std::string> typedValues;
  for (const QString& value : cli.positionals()) typedValues.push_back(value.toStdString());
  const auto usageError = [&cli](const std::string& message) {
    return cli.usageError(QString::fromStdString(message));
  };

  const auto& operations = DavCatalog::operations();
  const auto number = parseDavInteger(opText);
  if (!number || *number < 1 || *number > static_cast<std::int64_t>(operations.size())) {
    return usageError("--op '" + opText + "' is not an operation number 1–" +
                      std::to_string(operations.size()));
  }
  const DavOperation& op = operations[static_cast<std::size_t>(*number - 1)];

  std::vector<std::int64_t> values = davInitialValues(op);
  std::size_t typed = 0;  // next typed value to use
  for (std::size_t i = 0; i < op.fields.size(); ++i) {
    const DavField& field = op.fields[i];
    if (field.kind == DavFieldKind::fixed || typed >= typedValues.size()) continue;
    std::string error;
    const auto value = fieldValue(i, field, typedValues[typed++], error);
    if (!value) return usageError(error);
    values[i] = *value;
  }
  if (typed < typedValues.size()) {
    return usageError("operation " + std::to_string(*number) + " takes " + std::to_string(typed) +
                      " value(s), " + std::to_string(typedValues.size()) + " given");
  }
  std::printf("%s\n", Bytes::toHexString(buildDavOperationFrame(op, id, values)).c_str());
  return kExitOk;
}

// Constructed during static initialisation, and the only place that refers to runBuild.
const Registration registration{
    {"build", "кадр DAV одной операции каталога в HEX", runBuild}};

}  // namespace

}  // namespace quorl::cli
