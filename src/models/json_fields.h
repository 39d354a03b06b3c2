#pragma once
// Typed reading of one key of a stored JSON object. A missing key or a JSON null gives the
// fallback; a present value of another JSON type raises FormatError naming the key.
#include <string>
#include <string_view>

#include "models/enums.h"
#include "models/json.h"

namespace quorl {

// `object[key]` as text.
std::string textOr(const Json& object, std::string_view key, std::string fallback);
// `object[key]` as an integer; a fraction or a value outside `int` is a format error.
int integerOr(const Json& object, std::string_view key, int fallback);
bool boolOr(const Json& object, std::string_view key, bool fallback);
// `object[key]` as a real; any JSON number is accepted.
double realOr(const Json& object, std::string_view key, double fallback);
// `object[key]` when it is an object; an empty object when missing or null.
const Json& objectOr(const Json& object, std::string_view key);
// `object[key]` when it is a list; an empty list when missing or null.
const Json& listOr(const Json& object, std::string_view key);

// `object[key]` as an enumeration value by name (byNameOr): never an error.
template <class E>
E enumOr(const Json& object, std::string_view key, E fallback);

// The value under `key`, or nullptr when the key is missing or holds null.
const Json* presentValue(const Json& object, std::string_view key);

// Raises FormatError unless `json` is an object; `what` names the record for the message.
void requireObject(const Json& json, std::string_view what);

// Re-raises a format error met while reading the nested object under `key`, naming the whole
// path ("connection.port").
[[noreturn]] void rethrowNested(std::string_view key, const FormatError& inner);

// The current time in microseconds since the Unix epoch, as decimal text: the id of a record
// read without one. Ids handed out by one process never repeat (a later call within the same
// microsecond gets the next number).
std::string microsecondId();

template <class E>
E enumOr(const Json& object, std::string_view key, E fallback) {
  const Json* value = presentValue(object, key);
  return value == nullptr ? fallback : byNameOr(*value, fallback);
}

}  // namespace quorl
