/*
 * Generates, compares and wipes master keys, and serves one from memory under a mutex: the first
 * successful masterKey(true) fills an empty provider, and later calls return copies of that same
 * key.
 */
#include "services/secret_key_provider.h"

#include <sodium.h>

#include <stdexcept>

namespace quorl {

MasterKey::~MasterKey() { sodium_memzero(_bytes.data(), _bytes.size()); }

MasterKey MasterKey::random() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  MasterKey key;
  crypto_secretbox_keygen(key._bytes.data());
  return key;
}

bool MasterKey::operator==(const MasterKey& other) const {
  // Constant-time comparison, so its duration does not tell how many bytes match.
  return sodium_memcmp(_bytes.data(), other._bytes.data(), kSize) == 0;
}

std::optional<MasterKey> MemoryKeyProvider::masterKey(bool create) {
  std::lock_guard lock(_mutex);
  // Tested first, so an unavailable provider neither creates a key nor loses the one it holds.
  if (!_available) return std::nullopt;
  if (!_key && create) _key = MasterKey::random();
  return _key;
}

void MemoryKeyProvider::setAvailable(bool available) {
  std::lock_guard lock(_mutex);
  _available = available;
}

}  // namespace quorl
