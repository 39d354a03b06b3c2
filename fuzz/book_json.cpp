// An entry of the connection book read from any JSON text. Reading either gives an entry or a
// FormatError; an entry written out and read again writes out the same document.
#include <string>

#include "core/json_reader.h"
#include "fuzz_input.h"
#include "models/book_entry.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the workspace is: bounded in depth and string length.
  const std::optional<Json> read = JsonReader::parse(asText({data, size}));
  if (!read) return 0;
  const Json& json = *read;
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
