#pragma once
// The master key in libsodium's guarded memory: its own pages with guard pages around them,
// locked against swapping, unreadable except while a seal or an open uses it, and wiped when
// freed.
#include <memory>

#include "services/secret_key_provider.h"

namespace quorl {

class GuardedKey {
 public:
  // nullptr when guarded memory cannot be had.
  static std::unique_ptr<GuardedKey> from(const MasterKey& key);
  ~GuardedKey();
  GuardedKey(const GuardedKey&) = delete;
  GuardedKey& operator=(const GuardedKey&) = delete;

  // Runs `use` with the key's MasterKey::kSize bytes readable, then makes them unreadable again.
  template <class Use>
  auto use(Use&& work) const {
    struct Relock {
      const GuardedKey& key;
      ~Relock() { key._lock(); }
    } relock{*this};
    _unlock();
    return work(static_cast<const unsigned char*>(_bytes));
  }

 private:
  explicit GuardedKey(unsigned char* bytes) : _bytes(bytes) {}
  void _unlock() const;
  void _lock() const;

  unsigned char* _bytes;
};

}  // namespace quorl
