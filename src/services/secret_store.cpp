#include "services/secret_store.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "services/secret_service_key_provider.h"

namespace quorl {

namespace {

constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;  // bytes
constexpr std::size_t kMacSize = crypto_secretbox_MACBYTES;      // bytes

void wipe(std::vector<unsigned char>& bytes) {
  sodium_memzero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace

SecretStore::SecretStore(std::shared_ptr<SecretKeyProvider> keys) : _keys(std::move(keys)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::optional<std::string> SecretStore::seal(std::string_view secret) {
  std::optional<MasterKey> key;
  {
    std::lock_guard lock(_mutex);
    if (_keys) key = _keys->masterKey(/*create=*/true);
  }
  if (!key) return std::nullopt;

  std::vector<unsigned char> box(kNonceSize + kMacSize + secret.size());
  randombytes_buf(box.data(), kNonceSize);
  crypto_secretbox_easy(box.data() + kNonceSize,
                        reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                        box.data(), key->data());

  const std::size_t encodedSize = sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string sealed(kSealedSecretPrefix);
  const std::size_t start = sealed.size();
  sealed.resize(start + encodedSize);
  sodium_bin2base64(sealed.data() + start, encodedSize, box.data(), box.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  sealed.resize(sealed.size() - 1);  // the terminating NUL
  return sealed;
}

std::optional<std::string> SecretStore::open(std::string_view sealed) {
  if (!sealed.starts_with(kSealedSecretPrefix)) return std::nullopt;
  sealed.remove_prefix(kSealedSecretPrefix.size());
  if (sealed.empty()) return std::nullopt;

  std::vector<unsigned char> box(sealed.size());  // base64 never decodes to more bytes
  std::size_t boxSize = 0;
  const char* end = nullptr;
  if (sodium_base642bin(box.data(), box.size(), sealed.data(), sealed.size(), nullptr, &boxSize,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != sealed.data() + sealed.size() || boxSize < kNonceSize + kMacSize) {
    return std::nullopt;
  }

  std::optional<MasterKey> key;
  {
    std::lock_guard lock(_mutex);
    if (_keys) key = _keys->masterKey(/*create=*/false);
  }
  if (!key) return std::nullopt;

  // One spare byte keeps the buffer's address valid for an empty secret.
  std::vector<unsigned char> plain(boxSize - kNonceSize - kMacSize + 1);
  if (crypto_secretbox_open_easy(plain.data(), box.data() + kNonceSize, boxSize - kNonceSize,
                                 box.data(), key->data()) != 0) {
    return std::nullopt;
  }
  std::string secret(plain.begin(), plain.end() - 1);
  wipe(plain);
  return secret;
}

void SecretStore::installForProcess() {
  installSecretSealer(std::make_shared<SecretStore>(std::make_shared<SecretServiceKeyProvider>()));
}

}  // namespace quorl
