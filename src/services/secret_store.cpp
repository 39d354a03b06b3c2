/*
 * Encrypts and decrypts saved SSH secrets with libsodium under a master key that a worker thread
 * obtains from a SecretKeyProvider. fetchKey must have delivered a key first; until then seal and
 * open return nullopt. opened and sealInto apply these two to a config's password and passphrase,
 * one to fill in the secrets from their kept texts, the other to put them into JSON. The key and
 * the request bookkeeping have no lock: the worker job writes only to a shared landing place, from
 * which the waiting coroutine takes the key over.
 */
#include "services/secret_store.h"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/off_thread.h"
#include "services/guarded_key.h"
#include "services/secret_service_key_provider.h"

namespace quorl {

namespace {

constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;  // bytes
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;       // bytes
constexpr std::size_t kLegacyNonceSize = crypto_secretbox_NONCEBYTES;             // bytes
constexpr std::size_t kLegacyMacSize = crypto_secretbox_MACBYTES;                 // bytes
constexpr std::string_view kBindingTag = "quorl-terminal/ssh-secret";
// The ciphers take the key as a bare pointer with no length, so a size mismatch would go unnoticed
// at run time.
static_assert(MasterKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(MasterKey::kSize == crypto_secretbox_KEYBYTES);

// Each part with its length in front, so that no two bindings give the same bytes.
std::string associatedData(const SecretBinding& where) {
  std::string data;
  // The lengths keep shifted boundaries apart: record "ab" with field "c" and record "a" with
  // field "bc" join to the same letters but differ in their sizes. The order and the tag are part
  // of every v2 text; changing them makes existing ones fail to open.
  for (std::string_view part : {kBindingTag, where.recordId, where.field, where.host, where.user}) {
    const auto size = static_cast<std::uint32_t>(part.size());
    for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>((size >> shift) & 0xFF);
    data += part;
  }
  return data;
}

std::string base64(const std::vector<unsigned char>& bytes) {
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(size - 1);  // the terminating NUL
  return text;
}

std::optional<std::vector<unsigned char>> fromBase64(std::string_view text) {
  std::vector<unsigned char> bytes(text.size() + 1);  // base64 never decodes to more bytes
  std::size_t size = 0;
  const char* end = nullptr;
  // Once end is passed, decoding stops at the first character outside the alphabet without an
  // error, so end must be compared to refuse trailing text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

// Takes the opened bytes out as text and wipes the buffer.
std::string takeSecret(std::vector<unsigned char>& plain, std::size_t size) {
  std::string secret(reinterpret_cast<const char*>(plain.data()), size);
  sodium_memzero(plain.data(), plain.size());
  return secret;
}

}  // namespace

SecretStore::SecretStore(std::shared_ptr<SecretKeyProvider> keys) : _keys(std::move(keys)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

SecretStore::~SecretStore() {
  *_alive = false;
  // A request's job may still be running here; fetchKey, resumed later, sees the cleared flag
  // through its own copy and touches no member.
  _worker.waitForIdle();
}

std::shared_ptr<SecretStore> SecretStore::forUser() {
  return std::make_shared<SecretStore>(std::make_shared<SecretServiceKeyProvider>());
}

QCoro::Task<bool> SecretStore::fetchKey(bool create) {
  const std::shared_ptr<bool> alive = _alive;
  if (_key || !_keys) co_return hasKey();
  if (_inFlight > 0) {
    // Take the outcome of the request under way; ask again only for a key it may not create.
    const KeyRequest running = *_request;
    // Waits on the copy, since another caller may replace _request in the meantime.
    co_await running.run.finished();
    std::shared_ptr<const GuardedKey> key = *running.key;
    if (!*alive) co_return false;
    if (key && !_key) _key = std::move(key);
    // A caller with create goes on when the awaited request found nothing, as that one may have
    // been a plain lookup. Several waiters can get here together, which is why _inFlight is a
    // count.
    if (_key || !create) co_return hasKey();
  }

  auto landed = std::make_shared<std::shared_ptr<const GuardedKey>>();
  const KeyRequest request{startOffThread(_worker,
                                          [keys = _keys, create, landed] {
                                            const std::optional<MasterKey> key = keys->masterKey(create);
                                            if (key) *landed = GuardedKey::from(*key);
                                          }),
                           landed};
  _request = request;
  ++_inFlight;
  co_await request.run.finished();
  std::shared_ptr<const GuardedKey> key = *request.key;
  // Checked before any member is used: the store may have been destroyed during the wait.
  if (!*alive) co_return false;
  --_inFlight;
  if (key && !_key) _key = std::move(key);
  co_return hasKey();
}

std::optional<std::string> SecretStore::seal(std::string_view secret, const SecretBinding& where) const {
  if (!_key) return std::nullopt;
  const std::string data = associatedData(where);
  std::vector<unsigned char> box(kNonceSize + secret.size() + kTagSize);
  // A fresh nonce for each text: repeating one under the same key would break the cipher's
  // secrecy. The box is nonce, ciphertext and tag, so an 8-byte password takes 24 + 8 + 16 = 48
  // bytes.
  randombytes_buf(box.data(), kNonceSize);
  unsigned long long sealedSize = 0;
  _key->use([&](const unsigned char* key) {
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        box.data() + kNonceSize, &sealedSize, reinterpret_cast<const unsigned char*>(secret.data()),
        secret.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
        box.data(), key);
  });
  box.resize(kNonceSize + sealedSize);
  return std::string(kSealedPrefix) + base64(box);
}

std::optional<std::string> SecretStore::open(std::string_view sealed, const SecretBinding& where) const {
  if (!_key) return std::nullopt;
  const bool legacy = sealed.starts_with(kLegacySealedPrefix);
  if (!legacy && !sealed.starts_with(kSealedPrefix)) return std::nullopt;
  sealed.remove_prefix(legacy ? kLegacySealedPrefix.size() : kSealedPrefix.size());
  const std::optional<std::vector<unsigned char>> box = fromBase64(sealed);
  const std::size_t overhead = legacy ? kLegacyNonceSize + kLegacyMacSize : kNonceSize + kTagSize;
  // Must come before the subtraction below: with an overhead of 40, a box of 30 bytes would wrap
  // round to a huge unsigned size.
  if (!box || box->size() < overhead) return std::nullopt;

  // One spare byte keeps the buffer's address valid for an empty secret.
  std::vector<unsigned char> plain(box->size() - overhead + 1);
  bool ok = false;
  if (legacy) {
    ok = _key->use([&](const unsigned char* key) {
      return crypto_secretbox_open_easy(plain.data(), box->data() + kLegacyNonceSize,
                                        box->size() - kLegacyNonceSize, box->data(), key) == 0;
    });
  } else {
    const std::string data = associatedData(where);
    unsigned long long plainSize = 0;
    ok = _key->use([&](const unsigned char* key) {
      return crypto_aead_xchacha20poly1305_ietf_decrypt(
                 plain.data(), &plainSize, nullptr, box->data() + kNonceSize, box->size() - kNonceSize,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size(), box->data(), key) == 0;
    });
  }
  if (!ok) return std::nullopt;
  return takeSecret(plain, plain.size() - 1);
}

SshTunnelConfig SecretStore::opened(SshTunnelConfig config, std::string_view recordId) const {
  auto openOne = [&](std::string& secret, const std::string& kept, std::string_view field) {
    if (!secret.empty() || kept.empty()) return;
    if (auto opened = open(kept, {recordId, field, config.sshHost, config.username})) {
      secret = std::move(*opened);
    }
  };
  // The field names are part of the binding and must match those sealInto uses, or nothing it
  // sealed would open.
  openOne(config.password, config.storedPassword, "password");
  openOne(config.passphrase, config.storedPassphrase, "passphrase");
  return config;
}

bool SecretStore::sealInto(Json& json, const SshTunnelConfig& config, std::string_view recordId) const {
  // Turns false only when a secret in memory could not be sealed; with savePassword off, or with
  // only a kept text, it stays true.
  bool complete = true;
  auto sealOne = [&](const char* field, const std::string& secret, const std::string& kept, const std::string& clear) {
    std::string stored;
    if (!config.savePassword) {
      // nothing is saved
    } else if (!secret.empty()) {
      // Sealed anew, or not saved at all: an older kept text may hold another secret.
      std::optional<std::string> sealed = seal(secret, {recordId, field, config.sshHost, config.username});
      if (sealed) {
        stored = std::move(*sealed);
      } else {
        complete = false;
        // Writing "" would erase what the user gave: the file keeps its own text until a key
        // seals it. This puts nothing in the clear that was not there already.
        if (secret == clear) stored = clear;
      }
    } else if (isSealedSecret(kept)) {
      stored = kept;  // not opened (yet): written back as it was read
    }
    // Set in every case, so a value already in json is replaced, by "" when nothing may be saved.
    json[field] = std::move(stored);
  };
  sealOne("password", config.password, config.storedPassword, config.clearPassword);
  sealOne("passphrase", config.passphrase, config.storedPassphrase, config.clearPassphrase);
  return complete;
}

}  // namespace quorl
