/*
 * Holds a copy of the master key in memory from sodium_malloc that stays inaccessible between
 * uses: the factory fills and closes it, and use opens it read-only around one call.
 */
#include "services/guarded_key.h"

#include <sodium.h>

#include <cstring>

namespace quorl {

std::unique_ptr<GuardedKey> GuardedKey::from(const MasterKey& key) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return nullptr;
  auto* bytes = static_cast<unsigned char*>(sodium_malloc(MasterKey::kSize));
  if (bytes == nullptr) return nullptr;
  std::memcpy(bytes, key.data(), MasterKey::kSize);
  sodium_mprotect_noaccess(bytes);
  return std::unique_ptr<GuardedKey>(new GuardedKey(bytes));
}

GuardedKey::~GuardedKey() {
  // sodium_free wipes the pages before it releases them.
  sodium_mprotect_readwrite(_bytes);
  sodium_free(_bytes);
}

void GuardedKey::_unlock() const { sodium_mprotect_readonly(_bytes); }

void GuardedKey::_lock() const { sodium_mprotect_noaccess(_bytes); }

}  // namespace quorl
