#pragma once
// Sealing of the SSH password and passphrase in stored documents.
//
// The records write a secret through `sealForStorage` and read it through `openFromStorage`.
// The actual cipher and key live in the engine (services/secret_store.h), which installs a
// SecretSealer for the whole process at start-up. Without one, nothing is saved: secrets are
// written as "" and a sealed text reads as "". A stored text without the sealed prefix is a
// secret that older versions wrote in the clear and is read as it stands.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// Marks a stored text as sealed; the base64 of nonce and cipher text follows it.
inline constexpr std::string_view kSealedSecretPrefix = "quorl-sealed:v1:";

class SecretSealer {
 public:
  virtual ~SecretSealer() = default;
  // The sealed form of `secret` (including kSealedSecretPrefix), or nullopt when the secret
  // cannot be sealed now (no key store reachable). Must never return the secret itself.
  virtual std::optional<std::string> seal(std::string_view secret) = 0;
  // The secret inside `sealed` (a text starting with kSealedSecretPrefix), or nullopt when it
  // cannot be opened (no key, another key, damaged text).
  virtual std::optional<std::string> open(std::string_view sealed) = 0;
};

// Installs the process-wide sealer (nullptr removes it). Thread-safe.
void installSecretSealer(std::shared_ptr<SecretSealer> sealer);
std::shared_ptr<SecretSealer> installedSecretSealer();

// What a record writes for a secret: "" for an empty secret or when it cannot be sealed.
std::string sealForStorage(std::string_view secret);
// The secret a stored text stands for: a sealed text is opened ("" when it cannot be); any
// other text is a legacy plain secret and taken as it is.
std::string openFromStorage(std::string_view stored);
bool isSealedSecret(std::string_view stored);

}  // namespace quorl
