// An entry of the connection book read from any JSON text. Reading either gives an entry or a
// FormatError; an entry written out and read again writes out the same document.
#include <string>

#include "fuzz_input.h"
#include "models/book_entry.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json json = Json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) return 0;
  try {
    const BookEntry entry = BookEntry::fromJson(json);
    const Json written = entry.toJson();
    const BookEntry again = BookEntry::fromJson(written);
    check(again.toJson() == written, "a written book entry does not read back the same");
    (void)entry.connection.summary();
  } catch (const FormatError&) {
    // malformed record: the reader is meant to refuse it
  }
  return 0;
}
