#pragma once
// Where the master key that seals stored SSH secrets comes from. A provider may block (a key
// store over D-Bus), so the secret store calls it on a worker thread only.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

namespace quorl {

// The 32-byte key of the secret store's ciphers; wiped from memory when destroyed.
class MasterKey {
 public:
  static constexpr std::size_t kSize = 32;  // bytes
  using Bytes = std::array<unsigned char, kSize>;

  MasterKey() = default;
  explicit MasterKey(const Bytes& bytes) : _bytes(bytes) {}
  MasterKey(const MasterKey&) = default;
  MasterKey& operator=(const MasterKey&) = default;
  ~MasterKey();

  // A fresh key from the system's random source.
  static MasterKey random();

  const unsigned char* data() const { return _bytes.data(); }
  const Bytes& bytes() const { return _bytes; }
  bool operator==(const MasterKey& other) const;

 private:
  Bytes _bytes{};
};

class SecretKeyProvider {
 public:
  virtual ~SecretKeyProvider() = default;
  // The master key. When the store holds none yet, `create` true stores a new random key and
  // returns it, `create` false returns nullopt. nullopt as well when the store cannot be reached.
  virtual std::optional<MasterKey> masterKey(bool create) = 0;
};

// A key held in memory only, for tests and for tools that must not touch the user's store.
class MemoryKeyProvider : public SecretKeyProvider {
 public:
  MemoryKeyProvider() = default;
  explicit MemoryKeyProvider(const MasterKey& key) : _key(key) {}

  std::optional<MasterKey> masterKey(bool create) override;
  // An unavailable provider behaves as an unreachable store.
  void setAvailable(bool available);

 private:
  std::mutex _mutex;  // asked on a worker thread, changed by its owner
  std::optional<MasterKey> _key;
  bool _available = true;
};

}  // namespace quorl
