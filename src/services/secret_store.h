#pragma once
// Seals the SSH password and passphrase for the workspace file, under a master key from a
// SecretKeyProvider (by default the user's Secret Service). The key is fetched on a worker thread,
// once, and then kept in guarded memory (services/guarded_key.h) until the store is destroyed.
//
// A sealed text is kSealedPrefix followed by base64(nonce + XChaCha20-Poly1305 output). Its
// associated data names where the secret belongs: the record's id, the field, the SSH gateway
// host and the user. A text moved to another record, field, host or user does not open, so an
// edited file cannot send a saved password to another server. Texts sealed by earlier versions
// (kLegacySealedPrefix: crypto_secretbox under the same key, not bound) still open.
#include <QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/off_thread.h"
#include "models/json.h"
#include "models/session_config.h"
#include "services/secret_key_provider.h"

namespace quorl {

class GuardedKey;

inline constexpr std::string_view kSealedPrefix = "quorl-sealed:v2:";
inline constexpr std::string_view kLegacySealedPrefix = "quorl-sealed:v1:";

// Where a sealed secret belongs.
struct SecretBinding {
  std::string_view recordId;  // the session's or book entry's id
  std::string_view field;     // "password" or "passphrase"
  std::string_view host;      // the SSH gateway
  std::string_view user;
};

class SecretStore {
 public:
  // `keys` null: there is no key store, and no secret is ever sealed or opened.
  explicit SecretStore(std::shared_ptr<SecretKeyProvider> keys);
  // Waits for a key request still running on the worker thread (bounded by the provider's own
  // deadline); the key's memory is wiped and freed.
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // A store over the user's Secret Service.
  static std::shared_ptr<SecretStore> forUser();

  // Asks the provider for the master key on the worker thread, unless a key is held already;
  // with `create`, a key store that holds no key yet gets a new random one. A request already
  // under way is waited for, and its outcome taken. Completes with whether a key is held.
  QCoro::Task<bool> fetchKey(bool create);
  bool hasKey() const { return _key != nullptr; }
  // A key request is under way (its outcome not yet taken in).
  bool fetching() const { return _inFlight > 0; }

  // The sealed text of `secret` bound to `where`; nullopt without a key.
  std::optional<std::string> seal(std::string_view secret, const SecretBinding& where) const;
  // The secret inside `sealed`; nullopt without a key, for a text bound elsewhere, sealed under
  // another key, damaged, or not sealed at all.
  std::optional<std::string> open(std::string_view sealed, const SecretBinding& where) const;

  // `config` with each kept sealed text whose secret is still empty opened, as far as the key
  // allows; a text that does not open stays kept, and the secret stays empty.
  SshTunnelConfig opened(SshTunnelConfig config, std::string_view recordId) const;
  // Puts the stored form of `config`'s secrets under "password" and "passphrase" of its JSON
  // object `json`: a secret in memory sealed anew; an empty secret's kept text as it was read;
  // "" with savePassword off. Without a key a secret in memory cannot be sealed: one an older
  // file held in the clear (and still that text) is written back as the file had it, any other
  // as "" (not saved). False when a secret could not be sealed for want of a key.
  bool sealInto(Json& json, const SshTunnelConfig& config, std::string_view recordId) const;

 private:
  std::shared_ptr<SecretKeyProvider> _keys;
  std::shared_ptr<const GuardedKey> _key;
  WorkerThread _worker;  // one thread: the key store is asked once at a time
  // The latest request to the key store and where its key lands, shared by every caller that
  // waits for it.
  struct KeyRequest {
    OffThreadRun run;
    std::shared_ptr<std::shared_ptr<const GuardedKey>> key;
  };
  std::optional<KeyRequest> _request;
  int _inFlight = 0;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quorl
