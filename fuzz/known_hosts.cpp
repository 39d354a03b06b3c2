// The trusted-keys file's text read from any content: reading never throws; a valid text keeps
// only usable entries (a host, a port from 1 to 65535, a fingerprint), one per gateway with the
// host compared without case, and writes out to a text that reads back as the same entries. A
// refused text keeps no entry.
#include <string_view>

#include "fuzz_input.h"
#include "services/known_hosts.h"

using namespace quorl;
using namespace quorl::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedKnownHosts parsed = KnownHosts::parse(text);
  if (!parsed.ok()) {
    check(parsed.entries.empty(), "a refused text keeps entries");
    return 0;
  }
  const auto& entries = parsed.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& key = entries[i];
    check(!key.host.isEmpty() && key.port >= 1 && key.port <= 65535 && !key.fingerprint.isEmpty(),
          "an unusable entry");
    for (std::size_t j = 0; j < i; ++j) {
      check(!(entries[j].port == key.port &&
              entries[j].host.compare(key.host, Qt::CaseInsensitive) == 0),
            "a gateway kept twice");
    }
  }
  const ParsedKnownHosts again = KnownHosts::parse(KnownHosts::serialize(entries));
  check(again.ok() && again.entries == entries, "written entries do not read back the same");
  return 0;
}
