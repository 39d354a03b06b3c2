#pragma once
// The one way this program turns JSON text it did not just write itself into a value: the
// workspace and its backup, the book, trusted host keys, update answers, capture lines and the
// JSON given to the command line all come through here.
//
// A text is refused, with a Russian reason, when it is not JSON, when a number does not fit, and
// when it goes beyond limits no real file comes near: arrays and objects nested deeper than
// kMaxDepth (deeper values would exhaust the stack of the code that walks them later) and a
// string or key longer than kMaxStringBytes as written (a longer one would be copied many times
// over on its way to the screen). Both limits are checked in one pass over the bytes before any
// of them is parsed, so a text past them costs no memory beyond its own bytes.
//
// Pure library code: no Qt, no I/O.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorl {

class JsonReader {
 public:
  static constexpr std::size_t kMaxDepth = 128;                        // arrays and objects, one inside the other
  static constexpr std::size_t kMaxStringBytes = 16 * 1024 * 1024;  // one string or key, escapes as written

  // The value `text` holds, or none with the reason in `error` (when given): "" on success.
  static std::optional<Json> parse(std::string_view text, std::string* error = nullptr);
};

}  // namespace quorl
