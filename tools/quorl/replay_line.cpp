/*
 * Turns one line of JSON text into one call on a TerminalBuffer. The line is parsed, actionOf
 * finds the single action key and refuses stray ones, and replayLine then checks that key's value
 * and calls the buffer. Values are checked and converted before the buffer is called, so a line
 * refused with MalformedLine has not changed it. Nothing is kept between lines except what the
 * buffer itself holds.
 */
#include "replay_line.h"

#include <optional>

#include "core/bytes.h"
#include "models/json.h"
#include "models/view_settings.h"

namespace quorl::cli {
namespace {

// The result refers into `line` and lives only as long as it does. `at` throws the JSON library's
// own exception for an absent key, so callers pass a key that actionOf has found.
const Json& stringField(const Json& line, const char* key) {
  const Json& value = line.at(key);
  if (!value.is_string()) throw MalformedLine{std::string("\"") + key + "\" must be a string"};
  return value;
}

ByteArray hexField(const Json& line, const char* key) {
  try {
    // A MalformedLine from stringField passes through this try untouched; only errors in the hex
    // text are reworded, with the key put in front.
    return Bytes::parseHexInput(stringField(line, key).get_ref<const std::string&>());
  } catch (const InputFormatError& e) {
    throw MalformedLine{std::string("\"") + key + "\": " + e.message()};
  }
}

// The one action key of a line; any other key (but "newRow" beside "tx") is an error.
std::string actionOf(const Json& line) {
  // Each name here needs its branch in replayLine, whose final `else` takes whatever is left as
  // "clear".
  static const char* const kActions[] = {"rx", "tx", "notice", "display", "clear"};
  std::optional<std::string> action;
  for (const auto& [key, value] : line.items()) {
    // "newRow" is let through for now; whether "tx" stands beside it is known only after all keys
    // are seen.
    bool known = key == "newRow";
    for (const char* a : kActions) {
      if (key != a) continue;
      // For {"rx": "01", "tx": "02"} the first key sets `action` and the second ends here.
      if (action) throw MalformedLine{"more than one of \"" + *action + "\" and \"" + key + "\""};
      action = key;
      known = true;
    }
    if (!known) throw MalformedLine{"unknown key \"" + key + "\""};
  }
  // Both {} and {"newRow": true} come here, as neither names an action.
  if (!action) throw MalformedLine{"expected one of \"rx\", \"tx\", \"notice\", \"display\", \"clear\""};
  if (line.contains("newRow") && *action != "tx") throw MalformedLine{"\"newRow\" belongs to \"tx\""};
  return *action;
}

}  // namespace

void replayLine(TerminalBuffer& buffer, const std::string& text) {
  Json line;
  try {
    line = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw MalformedLine{std::string("not JSON: ") + e.what()};
  }
  if (!line.is_object()) throw MalformedLine{"not a JSON object"};
  const std::string action = actionOf(line);
  if (action == "rx") {
    buffer.feed(RowKind::rx, hexField(line, "rx"));
  } else if (action == "tx") {
    bool newRow = false;
    if (line.contains("newRow")) {
      // Checked first because get<bool> would throw a JSON type error, not MalformedLine, for a
      // value such as 1.
      if (!line["newRow"].is_boolean()) throw MalformedLine{"\"newRow\" must be true or false"};
      newRow = line["newRow"].get<bool>();
    }
    buffer.feed(RowKind::tx, hexField(line, "tx"), newRow);
  } else if (action == "notice") {
    buffer.addNotice(stringField(line, "notice").get_ref<const std::string&>());
  } else if (action == "display") {
    if (!line["display"].is_object()) throw MalformedLine{"\"display\" must be an object"};
    try {
      buffer.setSettings(DisplaySettings::fromJson(line["display"]));
    } catch (const FormatError& e) {
      throw MalformedLine{std::string("\"display\": ") + e.what()};
    }
  } else {  // clear
    // {"clear": false} is a valid line that does nothing.
    if (!line["clear"].is_boolean()) throw MalformedLine{"\"clear\" must be true or false"};
    if (line["clear"].get<bool>()) buffer.clear();
  }
}

}  // namespace quorl::cli
