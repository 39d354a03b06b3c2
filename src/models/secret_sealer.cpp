/*
 * Keeps one process-wide sealer behind a mutex and passes secrets through it on their way to and
 * from storage. A missing or failing sealer gives "" in both directions, but a stored text without
 * the sealed prefix needs no sealer and comes back unchanged.
 */
#include "models/secret_sealer.h"

#include <mutex>

namespace quorl {

namespace {

std::mutex& sealerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<SecretSealer>& sealerSlot() {
  static std::shared_ptr<SecretSealer> sealer;
  return sealer;
}

}  // namespace

void installSecretSealer(std::shared_ptr<SecretSealer> sealer) {
  std::lock_guard lock(sealerMutex());
  sealerSlot() = std::move(sealer);
}

std::shared_ptr<SecretSealer> installedSecretSealer() {
  std::lock_guard lock(sealerMutex());
  // The returned copy keeps the sealer alive after the lock is released. seal and open therefore
  // run unlocked, possibly in several threads at once, even while another sealer is being
  // installed.
  return sealerSlot();
}

bool isSealedSecret(std::string_view stored) { return stored.starts_with(kSealedSecretPrefix); }

std::string sealForStorage(std::string_view secret) {
  if (secret.empty()) return "";
  const auto sealer = installedSecretSealer();
  if (!sealer) return "";
  auto sealed = sealer->seal(secret);
  // A sealer that hands back anything but a sealed text would put the secret in the clear.
  if (!sealed || !isSealedSecret(*sealed)) return "";
  return std::move(*sealed);
}

std::string openFromStorage(std::string_view stored) {
  if (!isSealedSecret(stored)) return std::string(stored);
  const auto sealer = installedSecretSealer();
  if (!sealer) return "";
  return sealer->open(stored).value_or("");
}

}  // namespace quorl
