// A session item of the workspace document read from any JSON text. Reading either gives an
// item or a FormatError; an item written out and read again writes out the same document. A
// gateway record never writes a secret itself: its "password" and "passphrase" are "" or the
// sealed texts it was read from, kept as they were while the password is saved.
#include <string>

#include "core/json_reader.h"
#include "fuzz_input.h"
#include "models/session_item.h"

using namespace quorl;
using namespace quorl::fuzz;

namespace {

void checkSecretField(const Json& written, const char* key, const std::string& kept) {
  const auto field = written.find(key);
  check(field != written.end() && field->is_string(), "a gateway record without its secret field");
  const auto text = field->get<std::string>();
  check(text.empty() || isSealedSecret(text), "a secret written in the clear");
  check(text == kept, "a kept sealed text not written back as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the workspace is: bounded in depth and string length.
  const std::optional<Json> read = JsonReader::parse(asText({data, size}));
  if (!read) return 0;
  const Json& json = *read;
  try {
    const SessionItem item = SessionItem::fromJson(json);
    const Json written = item.toJson();
    const SessionItem again = SessionItem::fromJson(written);
    check(again.toJson() == written, "a written session does not read back the same");
    if (const auto* ssh = item.connection.as<SshTunnelConfig>()) {
      check(ssh->storedPassword.empty() || isSealedSecret(ssh->storedPassword),
            "a plain text kept as a sealed one");
      check(ssh->storedPassphrase.empty() || isSealedSecret(ssh->storedPassphrase),
            "a plain text kept as a sealed one");
      const Json& connection = written.at("connection");
      checkSecretField(connection, "password", ssh->savePassword ? ssh->storedPassword : "");
      checkSecretField(connection, "passphrase", ssh->savePassword ? ssh->storedPassphrase : "");
      const auto* back = again.connection.as<SshTunnelConfig>();
      check(back && back->storedPassword == (ssh->savePassword ? ssh->storedPassword : "") &&
                back->storedPassphrase == (ssh->savePassword ? ssh->storedPassphrase : ""),
            "a sealed text lost on reading back");
    }
    (void)item.connection.summary();
    (void)LayoutState::fromJson(json);
  } catch (const FormatError&) {
    // malformed record: the reader is meant to refuse it
  }
  return 0;
}
