/*
 * Reads typed values out of JSON objects for the records. The readers go through presentValue,
 * which treats a missing key and null alike, and return the fallback only in that case; a value of
 * the wrong type throws FormatError naming the key. rethrowNested rewrites such an error with a
 * longer path as it passes outward, and microsecondId supplies ids for records stored without one.
 */
#include "models/json_fields.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace quorl {

namespace {

// rethrowNested removes this exact prefix from an inner message, so the readers and it must keep
// sharing one wording.
std::string keyPrefix(std::string_view key) { return "ключ \"" + std::string(key) + "\": "; }

// The JSON type of `value` as the messages name it.
std::string typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "объект";
    case Json::value_t::array: return "список";
    case Json::value_t::string: return "текст";
    case Json::value_t::boolean: return "true или false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "целое число";
    case Json::value_t::number_float: return "дробное число";
    case Json::value_t::null: return "null";
    default: return value.type_name();
  }
}

// Being noreturn, it lets callers use the value right after the check and lets integerOr end
// without a return.
[[noreturn]] void wrongType(std::string_view key, std::string_view expected, const Json& found) {
  throw FormatError(std::string(key), keyPrefix(key) + "ожидается " + std::string(expected) + ", а здесь " +
                                          typeName(found));
}

// Static, because objectOr returns a reference that must outlive the call; emptyList serves listOr
// in the same way.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

const Json& emptyList() {
  static const Json empty = Json::array();
  return empty;
}

}  // namespace

// The pointer leads into the object itself and holds only while that object lives and is not
// changed.
const Json* presentValue(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string textOr(const Json& object, std::string_view key, std::string fallback) {
  const Json* value = presentValue(object, key);
  if (value == nullptr) return fallback;
  if (!value->is_string()) wrongType(key, "текст", *value);
  return value->get<std::string>();
}

int integerOr(const Json& object, std::string_view key, int fallback) {
  const Json* value = presentValue(object, key);
  if (value == nullptr) return fallback;
  // Unsigned comes first because is_number_integer is also true for unsigned values. Read as
  // int64, 18446744073709551615 would turn into -1 and pass the range check below.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      throw FormatError(std::string(key), keyPrefix(key) + "целое число вне допустимого диапазона");
    }
    return static_cast<int>(n);
  }
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
      throw FormatError(std::string(key), keyPrefix(key) + "целое число вне допустимого диапазона");
    }
    return static_cast<int>(n);
  }
  // Fractional numbers end up here too, so 5.0 is refused rather than rounded.
  wrongType(key, "целое число", *value);
}

bool boolOr(const Json& object, std::string_view key, bool fallback) {
  const Json* value = presentValue(object, key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) wrongType(key, "true или false", *value);
  return value->get<bool>();
}

double realOr(const Json& object, std::string_view key, double fallback) {
  const Json* value = presentValue(object, key);
  if (value == nullptr) return fallback;
  // Whole numbers are accepted as well: 5 reads as 5.0.
  if (!value->is_number()) wrongType(key, "число", *value);
  return value->get<double>();
}

const Json& objectOr(const Json& object, std::string_view key) {
  const Json* value = presentValue(object, key);
  if (value == nullptr) return emptyObject();
  if (!value->is_object()) wrongType(key, "объект", *value);
  return *value;
}

const Json& listOr(const Json& object, std::string_view key) {
  const Json* value = presentValue(object, key);
  if (value == nullptr) return emptyList();
  if (!value->is_array()) wrongType(key, "список", *value);
  return *value;
}

void requireObject(const Json& json, std::string_view what) {
  // Null passes, and the readers then find no keys in it, so the record comes out with its
  // defaults.
  if (json.is_object() || json.is_null()) return;
  throw FormatError("", std::string(what) + ": ожидается объект, а здесь " + typeName(json));
}

void rethrowNested(std::string_view key, const FormatError& inner) {
  std::string path(key);
  std::string detail = inner.what();
  // With an inner key, the two are joined by a dot and the old prefix is cut, so "key" is not
  // announced twice: "delayMs" under "rules[2]" gives one prefix naming "rules[2].delayMs".
  if (!inner.key().empty()) {
    path += '.';
    path += inner.key();
    const std::string innerPrefix = keyPrefix(inner.key());
    if (detail.starts_with(innerPrefix)) detail.erase(0, innerPrefix.size());
  } else {
    // Errors from requireObject carry no key but begin with the record's title. That title is cut
    // up to the first colon and space, and the key's prefix takes its place.
    const auto colon = detail.find(": ");
    if (colon != std::string::npos) detail.erase(0, colon + 2);
  }
  throw FormatError(path, keyPrefix(path) + detail);
}

// Ids strictly increase within a process, even when calls share a microsecond or the clock is set
// back: with 1000 issued last and the clock at 1000 or less, the next is 1001.
std::string microsecondId() {
  static std::atomic<std::int64_t> last{0};
  const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  std::int64_t previous = last.load();
  std::int64_t next = 0;
  // On failure the exchange loads the current value into previous, so next is worked out anew and
  // two threads cannot take the same id.
  do {
    next = now > previous ? now : previous + 1;
  } while (!last.compare_exchange_weak(previous, next));
  return std::to_string(next);
}

}  // namespace quorl
