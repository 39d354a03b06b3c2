// `quorl build`: one catalogue operation's frame, from values typed as in the builder's form.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "core/bytes.h"
#include "protocol/dav_catalog.h"

namespace quorl::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;  // bad options, and a value that does not parse or is out of range

constexpr std::uint32_t kDefaultFrameId = 1;

constexpr const char* kBuildHelp =
    "Usage: quorl build --op N [--id ID] [--] [VALUE…]\n"
    "\n"
    "Prints the DAV request frame of catalogue operation N (its number in\n"
    "'quorl catalog') as upper-case hex with one blank between bytes.\n"
    "\n"
    "  --op N    the operation, 1 to the catalogue's size\n"
    "  --id ID   frame ID, decimal or 0x-hex, 0 to 0xFFFFFFFF (default 1)\n"
    "  --help    this text\n"
    "\n"
    "VALUEs are the operation's parameters in field order, typed as in the builder's\n"
    "form: decimal numbers within the field's range, 1-based where the controller counts\n"
    "from 0 (relay 1 is sent as 00); a choice by its value (the number before its label\n"
    "in 'quorl catalog'). Fixed fields take no value. Parameters left out at the end keep\n"
    "their initial value. A value that does not parse or is out of range is reported on\n"
    "stderr naming the field, and the exit status is 2.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "quorl build: %s\n\nTry 'quorl build --help'.\n", message.c_str());
  return kExitUsage;
}

// Frame ID as typed: decimal, or hex after "0x"/"0X"; 32 bits.
std::optional<std::uint32_t> parseFrameId(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// "field 2 "Действие"": how messages name a field (1-based position in the operation).
std::string fieldName(std::size_t index, const DavField& field) {
  return "field " + std::to_string(index + 1) + " \"" + std::string(field.label) + "\"";
}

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

struct BuildOptions {
  std::optional<std::string> op;
  std::uint32_t id = kDefaultFrameId;
  std::vector<std::string> values;
};

// Fills `options`; returns an error text, empty on success. "--help" is reported through `help`.
std::string parseArgs(const Args& args, BuildOptions& options, bool& help) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !arg.starts_with("--")) {
      options.values.push_back(arg);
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
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--op" && name != "--id") return "unknown option '" + arg + "'";
    if (!value) {
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      value = args[++i];
    }
    if (name == "--op") {
      options.op = *value;
    } else {
      const auto id = parseFrameId(*value);
      if (!id) return "--id '" + *value + "' is not a decimal or 0x-hex number of 32 bits";
      options.id = *id;
    }
  }
  if (!help && !options.op) return "--op N is missing";
  return {};
}

int runBuild(const Args& args) {
  BuildOptions options;
  bool help = false;
  if (const std::string error = parseArgs(args, options, help); !error.empty()) {
    return usageError(error);
  }
  if (help) {
    std::fputs(kBuildHelp, stdout);
    return kExitOk;
  }
  const auto& operations = DavCatalog::operations();
  const auto number = parseDavInteger(*options.op);
  if (!number || *number < 1 || *number > static_cast<std::int64_t>(operations.size())) {
    return usageError("--op '" + *options.op + "' is not an operation number 1–" +
                      std::to_string(operations.size()));
  }
  const DavOperation& op = operations[static_cast<std::size_t>(*number - 1)];

  std::vector<std::int64_t> values = davInitialValues(op);
  std::size_t typed = 0;  // next typed value to use
  for (std::size_t i = 0; i < op.fields.size(); ++i) {
    const DavField& field = op.fields[i];
    if (field.kind == DavFieldKind::fixed || typed >= options.values.size()) continue;
    std::string error;
    const auto value = fieldValue(i, field, options.values[typed++], error);
    if (!value) return usageError(error);
    values[i] = *value;
  }
  if (typed < options.values.size()) {
    return usageError("operation " + std::to_string(*number) + " takes " + std::to_string(typed) +
                      " value(s), " + std::to_string(options.values.size()) + " given");
  }
  std::printf("%s\n", Bytes::toHexString(buildDavOperationFrame(op, options.id, values)).c_str());
  return kExitOk;
}

const Registration registration{
    {"build", "one catalogue operation's DAV frame as hex", runBuild}};

}  // namespace

}  // namespace quorl::cli
