#pragma once
// Seals the SSH password and passphrase for the workspace file: libsodium's crypto_secretbox
// under a master key from a SecretKeyProvider (by default the user's Secret Service). The
// stored text is kSealedSecretPrefix followed by base64(nonce + cipher text).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "models/secret_sealer.h"
#include "services/secret_key_provider.h"

namespace quorl {

class SecretStore : public SecretSealer {
 public:
  explicit SecretStore(std::shared_ptr<SecretKeyProvider> keys);

  // Creates the master key on first use; nullopt when no key store is reachable.
  std::optional<std::string> seal(std::string_view secret) override;
  // nullopt for text that is not sealed, damaged, or sealed under another key.
  std::optional<std::string> open(std::string_view sealed) override;

  // Installs, for this process, a SecretStore over the user's Secret Service. Start-up calls it
  // once before reading the workspace.
  static void installForProcess();

 private:
  std::shared_ptr<SecretKeyProvider> _keys;
  std::mutex _mutex;
};

}  // namespace quorl
