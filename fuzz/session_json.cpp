// A session item of the workspace document read from any JSON text. Reading either gives an
// item or a FormatError; an item written out and read again writes out the same document.
#include <string>

#include "fuzz_input.h"
#include "models/session_item.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json json = Json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  try {
    const SessionItem item = SessionItem::fromJson(json);
    const Json written = item.toJson();
    const SessionItem again = SessionItem::fromJson(written);
    check(again.toJson() == written, "a written session does not read back the same");
    (void)item.connection.summary();
    (void)LayoutState::fromJson(json);
  } catch (const FormatError&) {
    // malformed record: the reader is meant to refuse it
  }
  return 0;
}
