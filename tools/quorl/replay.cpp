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
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "command.h"
#include "core/bytes.h"
#include "models/json.h"
#include "models/view_settings.h"
#include "session/terminal_buffer.h"

namespace quorl::cli {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitMalformed = 2;
constexpr int kExitUnreadable = 1;

constexpr const char* kUsage =
    "Usage: quorl replay [--settings JSON] [FILE]\n"
    "Feeds a JSON-lines capture (FILE, or standard input when FILE is missing or \"-\") through a\n"
    "terminal buffer and prints its export without time stamps. One object per line:\n"
    "  {\"rx\": \"HEX\"}  {\"tx\": \"HEX\", \"newRow\": true}  {\"notice\": \"TEXT\"}\n"
    "  {\"display\": {DisplaySettings}}  {\"clear\": true}\n"
    "--settings JSON  display settings the buffer starts with (default: text view, UTF-8).\n";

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

int runReplay(const Args& args) {
  std::optional<std::string> settingsJson;
  std::optional<std::string> path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--settings") {
      if (i + 1 == args.size()) {
        std::fprintf(stderr, "quorl replay: --settings needs a JSON object\n%s", kUsage);
        return kExitUsage;
      }
      settingsJson = args[++i];
    } else if (!path && (args[i] == "-" || args[i].rfind("--", 0) != 0)) {
      path = args[i];
    } else {
      std::fprintf(stderr, "quorl replay: unexpected argument '%s'\n%s", args[i].c_str(), kUsage);
      return kExitUsage;
    }
  }

  DisplaySettings settings;
  if (settingsJson) {
    try {
      const Json json = Json::parse(*settingsJson);
      if (!json.is_object()) throw FormatError("not a JSON object");
      settings = DisplaySettings::fromJson(json);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorl replay: cannot read --settings: %s\n", e.what());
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
      const std::string said =
          "quorl replay: line " + std::to_string(number) + ": " + e.message + "\n";
      std::fwrite(said.data(), 1, said.size(), stderr);  // whole, even past a NUL it quotes
      return kExitMalformed;
    }
  }
  const std::string out = buffer.exportText(false);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const Registration kRegistration{
    {"replay", "feed a JSON-lines capture through a terminal buffer, print its rows", runReplay}};

}  // namespace
}  // namespace quorl::cli
