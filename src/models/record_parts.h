#pragma once
// Reading a record nested under a key of a stored object, with errors naming the full path.
#include <string_view>

#include "models/json_fields.h"

namespace quorl {

// `T::fromJson(object[key])`: a missing or null key reads as {}; a value that is not an object
// and a format error inside it name the key ("connection", "connection.port").
template <class T>
T readNested(const Json& object, std::string_view key) {
  const Json& nested = objectOr(object, key);
  try {
    return T::fromJson(nested);
  } catch (const FormatError& error) {
    rethrowNested(key, error);
  }
}

}  // namespace quorl
