#pragma once
// Reading the user's private-key file into key pairs for SSH log-in.
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "transport/ssh_failure.h"

namespace quorl {

struct SshKeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using SshKeyHandle = std::unique_ptr<std::remove_pointer_t<ssh_key>, SshKeyFree>;

struct SshIdentity {
  std::vector<SshKeyHandle> keys;     // none when no key file is configured
  std::optional<SshFailure> failure;  // why the key file could not be used

  // The user-visible texts of the key file's failures.
  static QString missingFileText() { return QStringLiteral("Файл ключа не найден"); }
  static QString needsPassphraseText() {
    return QStringLiteral("Ключ зашифрован — нужна парольная фраза");
  }
  static QString wrongPassphraseText() { return QStringLiteral("Неверная парольная фраза ключа"); }
  static QString unreadableText() { return QStringLiteral("Не удалось прочитать ключ"); }

  // Reads the OpenSSH or PEM key at `path` (already trimmed; empty: no key) and decrypts it
  // with `passphrase` when it is encrypted. Blocks: reading and decrypting take up to a few
  // hundred milliseconds of CPU, so callers run it off the event loop's thread.
  static SshIdentity load(const QString& path, const std::string& passphrase);
};

}  // namespace quorl
