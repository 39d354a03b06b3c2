/*
 * Reads connection, display and send records strictly: on top of the type checks of the ordinary
 * readers it refuses unknown keys, unknown enumeration names and numbers out of range. Each record
 * has a table of Field entries, built once on first use, and check walks the JSON against that
 * table. Only when nothing is refused does the ordinary fromJson run, which checks the types and
 * builds the result. The tables therefore have to list the same keys as the fromJson readers, or a
 * key that can be read is refused here.
 */
#include "models/strict_records.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "models/enums.h"
#include "models/json_fields.h"

namespace quorl {

namespace {

// Also marks a field without an upper limit of its own: check then words the range as "not less
// than min".
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

// What one key of a record takes. The JSON type itself is checked by the record's own reader.
struct Field {
  enum class Type { text, boolean, integer, positiveReal, choice };
  std::string_view key;
  Type type;
  std::int64_t min = 0;  // integer
  std::int64_t max = 0;
  std::vector<std::string_view> names{};  // choice: the enumeration's names
};

Field text(std::string_view key) { return {key, Field::Type::text}; }
Field boolean(std::string_view key) { return {key, Field::Type::boolean}; }
// Both bounds are allowed values. min must not be negative: check converts it to uint64 for
// unsigned JSON numbers, where -1 would become 18446744073709551615 and nearly all of them would
// count as too small.
Field integer(std::string_view key, std::int64_t min, std::int64_t max) {
  return {key, Field::Type::integer, min, max};
}
Field port(std::string_view key) { return integer(key, 1, 65535); }
Field positiveReal(std::string_view key) { return {key, Field::Type::positiveReal}; }

// The views own no text, so enumName has to return names that live as long as the static tables
// built from them.
template <class E>
std::vector<std::string_view> namesOf() {
  std::vector<std::string_view> names;
  for (E value : enumValues<E>()) names.push_back(enumName(value));
  return names;
}

template <class E>
Field choice(std::string_view key) {
  return {key, Field::Type::choice, 0, 0, namesOf<E>()};
}

std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string shown(const Json& value) {
  return value.is_string() ? "«" + value.get<std::string>() + "»" : value.dump();
}

[[noreturn]] void refuse(std::string_view key, const std::string& why) {
  throw FormatError(std::string(key), "ключ \"" + std::string(key) + "\": " + why);
}

// Refuses a key `fields` does not name and a value no field of that key takes; `what` names
// the record in the message ("подключения tcpClient").
void check(const Json& json, const std::vector<Field>& fields, std::string_view what,
           std::string_view alsoAllowed = {}) {
  if (!json.is_object()) return;  // the record's reader names the wrong type
  for (const auto& [key, value] : json.items()) {
    // "kind" is in none of the tables, as strictConnection has already checked it.
    if (key == alsoAllowed) continue;
    const Field* field = nullptr;
    for (const Field& f : fields) {
      if (f.key == key) field = &f;
    }
    if (field == nullptr) {
      std::vector<std::string_view> keys;
      if (!alsoAllowed.empty()) keys.push_back(alsoAllowed);
      for (const Field& f : fields) keys.push_back(f.key);
      refuse(key, "такого ключа нет у " + std::string(what) + "; допустимы: " + joined(keys));
    }
    // The readers take null as a missing key and use the fallback, so no range applies; under an
    // unknown key even null has been refused above.
    if (value.is_null()) continue;
    switch (field->type) {
      case Field::Type::choice: {
        // Has to be settled here, as enumOr turns an unknown name into the fallback without an
        // error: "parity": "evn" would read as the default. For the same reason a value that is
        // not a string is refused here and not left to the reader.
        bool known = false;
        for (std::string_view name : field->names) {
          if (value.is_string() && value.get_ref<const std::string&>() == name) known = true;
        }
        if (!known) {
          refuse(key, "неизвестное значение " + shown(value) + "; допустимы: " + joined(field->names));
        }
        break;
      }
      case Field::Type::integer: {
        if (!value.is_number_integer()) break;  // the reader names a value of another type
        // Unsigned: a value past int64 must not wrap when compared.
        const bool unsignedValue = value.is_number_unsigned();
        // Only the variable of the value's own signedness is filled. A port of 70000 is unsigned
        // and above 65535; -1 is signed and below 1; 9223372036854775808 read as int64 would turn
        // negative.
        const std::uint64_t asUnsigned = unsignedValue ? value.get<std::uint64_t>() : 0;
        const std::int64_t asSigned = unsignedValue ? 0 : value.get<std::int64_t>();
        const bool below = unsignedValue ? asUnsigned < std::uint64_t(field->min) : asSigned < field->min;
        const bool above = unsignedValue ? asUnsigned > std::uint64_t(field->max) : asSigned > field->max;
        if (below || above) {
          const std::string range = field->max == kIntMax
                                        ? "не меньше " + std::to_string(field->min)
                                        : "от " + std::to_string(field->min) + " до " + std::to_string(field->max);
          refuse(key, value.dump() + " вне допустимого диапазона: нужно целое число " + range);
        }
        break;
      }
      case Field::Type::positiveReal:
        // Written as a negated comparison so that NaN is refused too, for which every ordering
        // comparison is false.
        if (value.is_number() && !(value.get<double>() > 0)) {
          refuse(key, value.dump() + " вне допустимого диапазона: нужно число больше 0");
        }
        break;
      case Field::Type::text:
      case Field::Type::boolean:
        break;
    }
  }
}

const std::vector<Field>& serialFields() {
  static const std::vector<Field> fields = {
      text("portName"),          integer("baudRate", 1, kIntMax),   integer("dataBits", 5, 8),
      choice<ParityMode>("parity"), integer("stopBits", 1, 2), choice<FlowControlMode>("flowControl"),
      boolean("dtr"),            boolean("rts"),                     boolean("autoReconnect")};
  return fields;
}

const std::vector<Field>& tcpClientFields() {
  static const std::vector<Field> fields = {text("host"), port("port"), boolean("autoReconnect"),
                                            integer("reconnectDelayMs", 1, kIntMax), boolean("noDelay")};
  return fields;
}

const std::vector<Field>& tcpServerFields() {
  static const std::vector<Field> fields = {text("bindAddress"), port("port"), boolean("broadcast")};
  return fields;
}

// Unlike the other two ports, localPort may be 0, which stands for no local listening port.
const std::vector<Field>& sshTunnelFields() {
  static const std::vector<Field> fields = {
      text("sshHost"),    port("sshPort"),        text("username"),   text("password"),
      boolean("savePassword"), text("privateKeyPath"), text("passphrase"), text("targetHost"),
      port("targetPort"), integer("localPort", 0, 65535)};
  return fields;
}

const std::vector<Field>& displayFields() {
  static const std::vector<Field> fields = {
      choice<ViewMode>("viewMode"),       choice<TextEncoding>("encoding"), boolean("showTimestamps"),
      boolean("showTx"),                  choice<NewlineMode>("newlineMode"), boolean("autoscroll"),
      integer("maxRows", 1, kIntMax),     integer("maxBytes", 0, kIntMax),  positiveReal("fontSize")};
  return fields;
}

const std::vector<Field>& sendFields() {
  static const std::vector<Field> fields = {choice<SendMode>("mode"), choice<LineEnding>("lineEnding"),
                                            boolean("expandEscapes"), boolean("keepInput")};
  return fields;
}

}  // namespace

ConnectionConfig strictConnection(const Json& json) {
  requireObject(json, "подключение");
  SessionKind kind = SessionKind::serial;
  // A missing or null kind stays serial, as in ConnectionConfig::fromJson.
  if (const Json* given = presentValue(json, "kind")) {
    bool known = false;
    // Names are compared exactly. enumOr would turn "udp" into serial, and the keys would then be
    // judged by the serial table.
    for (SessionKind k : enumValues<SessionKind>()) {
      if (given->is_string() && given->get_ref<const std::string&>() == enumName(k)) {
        kind = k;
        known = true;
      }
    }
    if (!known) {
      refuse("kind", "неизвестный вид подключения " + shown(*given) + "; допустимы: " +
                         joined(namesOf<SessionKind>()));
    }
  }
  const std::string what = "подключения " + std::string(enumName(kind));
  switch (kind) {
    case SessionKind::serial: check(json, serialFields(), what, "kind"); break;
    case SessionKind::tcpClient: check(json, tcpClientFields(), what, "kind"); break;
    case SessionKind::tcpServer: check(json, tcpServerFields(), what, "kind"); break;
    case SessionKind::sshTunnel: check(json, sshTunnelFields(), what, "kind"); break;
  }
  // With kind settled above, this picks the same record that check used; wrong JSON types are
  // reported from here.
  return ConnectionConfig::fromJson(json);
}

DisplaySettings strictDisplay(const Json& json) {
  check(json, displayFields(), "настроек отображения");
  return DisplaySettings::fromJson(json);
}

SendSettings strictSend(const Json& json) {
  check(json, sendFields(), "настроек отправки");
  return SendSettings::fromJson(json);
}

}  // namespace quorl
