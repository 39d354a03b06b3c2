#pragma once
// Reading records typed by hand (the `quorl` command line), stricter than reading a stored file.
// A stored document keeps its documented defaults: an unknown "kind" reads a serial record, an
// unknown enumeration name the default value, and keys nobody reads are passed over. Typed by a
// person, each of those is a mistake that would connect somewhere else than meant, so here it is
// refused: a key the record does not have, a name that no value of its enumeration has (a wrong
// case included), and a number outside what the field can take (a TCP port of 70000). Every
// refusal is a FormatError whose key() and message name the key, in Russian. A missing key or a
// null still takes the default, as in a stored file.
#include "models/json.h"
#include "models/session_config.h"
#include "models/view_settings.h"

namespace quorl {

ConnectionConfig strictConnection(const Json& json);
DisplaySettings strictDisplay(const Json& json);
SendSettings strictSend(const Json& json);

}  // namespace quorl
