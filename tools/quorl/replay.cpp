// `quorl replay [--settings JSON] [FILE]`: feeds a JSON-lines capture through a terminal buffer
// and prints the buffer's export, without time stamps.
//
// One object per line:
//   {"rx": "41 0D"}                  received bytes (hex input syntax)
//   {"tx": "41 54", "newRow": true}  sent bytes; "newRow" (default false) starts a row of their own
//   {"notice": "text"}               a notice row
//   {"display": {…}}                 new display settings (may rebuild the rows)
//   {"clear": true}                  forget everything
// Blank lines are skipped. A malformed line stops the replay with status 2 and names the line.
#include <QFile>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "command.h"
#include "command_line.h"
#include "core/bytes.h"
#include "models/json.h"
#include "models/view_settings.h"
#include "session/terminal_buffer.h"

namespace quorl::cli {
namespace {

constexpr int kExitMalformed = 2;
constexpr int kExitUnreadable = 1;

const QString kDescription = QStringLiteral(
    "Пропускает запись в JSON-строках (ФАЙЛ или stdin, когда ФАЙЛА нет или он «-») через\n"
    "буфер терминала и печатает его выгрузку без времени. По объекту на строку:\n"
    "  {\"rx\": \"HEX\"}  {\"tx\": \"HEX\", \"newRow\": true}  {\"notice\": \"ТЕКСТ\"}\n"
    "  {\"display\": {DisplaySettings}}  {\"clear\": true}");

// A line of the capture that cannot be replayed; the message says why.
struct Malformed {
  std::string message;
};

const Json& stringField(const Json& line, const char* key) {
  const Json& value = line.at(key);
  if (!value.is_string()) throw Malformed{std::string("\"") + key + "\" must be a string"};
  return value;
}

ByteArray hexField(const Json& line, const char* key) {
  try {
    return Bytes::parseHexInput(stringField(line, key).get_ref<const std::string&>());
  } catch (const InputFormatError& e) {
    throw Malformed{std::string("\"") + key + "\": " + e.message()};
  }
}

// The one action key of a line; any other key (but "newRow" beside "tx") is an error.
std::string actionOf(const Json& line) {
  static const char* const kActions[] = {"rx", "tx", "notice", "display", "clear"};
  std::optional<std::string> action;
  for (const auto& [key, value] : line.items()) {
    bool known = key == "newRow";
    for (const char* a : kActions) {
      if (key != a) continue;
      if (action) throw Malformed{"more than one of \"" + *action + "\" and \"" + key + "\""};
      action = key;
      known = true;
    }
    if (!known) throw Malformed{"unknown key \"" + key + "\""};
  }
  if (!action) throw Malformed{"expected one of \"rx\", \"tx\", \"notice\", \"display\", \"clear\""};
  if (line.contains("newRow") && *action != "tx") throw Malformed{"\"newRow\" belongs to \"tx\""};
  return *action;
}

void replayLine(TerminalBuffer& buffer, const std::string& text) {
  Json line;
  try {
    line = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw Malformed{std::string("not JSON: ") + e.what()};
  }
  if (!line.is_object()) throw Malformed{"not a JSON object"};
  const std::string action = actionOf(line);
  if (action == "rx") {
    buffer.feed(RowKind::rx, hexField(line, "rx"));
  } else if (action == "tx") {
    bool newRow = false;
    if (line.contains("newRow")) {
      if (!line["newRow"].is_boolean()) throw Malformed{"\"newRow\" must be true or false"};
      newRow = line["newRow"].get<bool>();
    }
    buffer.feed(RowKind::tx, hexField(line, "tx"), newRow);
  } else if (action == "notice") {
    buffer.addNotice(stringField(line, "notice").get_ref<const std::string&>());
  } else if (action == "display") {
    if (!line["display"].is_object()) throw Malformed{"\"display\" must be an object"};
    try {
      buffer.setSettings(DisplaySettings::fromJson(line["display"]));
    } catch (const FormatError& e) {
      throw Malformed{std::string("\"display\": ") + e.what()};
    }
  } else {  // clear
    if (!line["clear"].is_boolean()) throw Malformed{"\"clear\" must be true or false"};
    if (line["clear"].get<bool>()) buffer.clear();
  }
}

int runReplay(const QStringList& args) {
  CommandLine cli(QStringLiteral("replay"), kDescription);
  const QCommandLineOption settingsOption(
      QStringLiteral("settings"),
      QStringLiteral("настройки отображения, с которыми буфер начинает (по умолчанию: текст, UTF-8)"),
      QStringLiteral("JSON"));
  cli.addOption(settingsOption);
  cli.addPositional(QStringLiteral("ФАЙЛ"), QStringLiteral("запись; «-» или без него — stdin"),
                    QStringLiteral("[ФАЙЛ]"));
  if (const auto status = cli.parse(args)) return *status;
  const QStringList files = cli.positionals();
  if (files.size() > 1) {
    return cli.usageError(QStringLiteral("unexpected argument '%1'").arg(files[1]));
  }
  const std::optional<std::string> settingsJson =
      cli.isSet(settingsOption) ? std::optional(cli.value(settingsOption).toStdString())
                                : std::nullopt;
  const std::optional<std::string> path =
      files.isEmpty() ? std::nullopt : std::optional(QFile::encodeName(files.first()).toStdString());

  DisplaySettings settings;
  if (settingsJson) {
    try {
      const Json json = Json::parse(*settingsJson);
      if (!json.is_object()) throw FormatError("not a JSON object");
      settings = DisplaySettings::fromJson(json);
    } catch (const std::exception& e) {
      print(stderr, std::string("quorl replay: cannot read --settings: ") + e.what() + "\n");
      return kExitUsage;
    }
  }

  std::ifstream file;
  std::istream* in = &std::cin;
  if (path && *path != "-") {
    file.open(*path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "quorl replay: cannot open '%s'\n", path->c_str());
      return kExitUnreadable;
    }
    in = &file;
  }

  TerminalBuffer buffer(settings);
  std::string text;
  for (std::size_t number = 1; std::getline(*in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    try {
      replayLine(buffer, text);
    } catch (const Malformed& e) {
      print(stderr, "quorl replay: line " + std::to_string(number) + ": " + e.message + "\n");
      return kExitMalformed;
    }
  }
  print(stdout, buffer.exportText(false));
  return kExitOk;
}

const Registration kRegistration{
    {"replay", "пропустить запись в JSON-строках через буфер терминала, напечатать строки", runReplay}};

}  // namespace
}  // namespace quorl::cli
