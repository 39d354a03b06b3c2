#pragma once
// The master key kept in the user's Secret Service (libsecret), under this program's schema.
// Every call blocks, bounded by a deadline: a store that does not answer (a locked keyring
// waiting on a prompt, a hung daemon) counts as unreachable, and without a session bus libsecret
// fails at once. Call it on a worker thread. A key found is remembered; a failure is remembered
// for kRetryAfter, after which the store is asked again (the keyring may be back). Storing a new
// key is tried once a run: a keyring without a default collection answers it with a window
// asking for a new keyring's password, and one that was dismissed is not brought back.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "services/secret_key_provider.h"

namespace quorl {

class SecretServiceKeyProvider : public SecretKeyProvider {
 public:
  enum class Failure { none, unreachable, timedOut, damagedKey };

  static constexpr std::chrono::milliseconds kDefaultDeadline{5000};
  static constexpr std::chrono::seconds kRetryAfter{30};

  explicit SecretServiceKeyProvider(std::chrono::milliseconds deadline = kDefaultDeadline,
                                    std::chrono::milliseconds retryAfter = kRetryAfter);

  std::optional<MasterKey> masterKey(bool create) override;

  // Why the last call gave no key (none when it gave one or the store simply holds none), and
  // the store's own message for developers; neither ever holds key material.
  Failure lastFailure() const;
  std::string lastError() const;
  // How often a new key was offered to the store in this run (0 or 1).
  int storeAttempts() const;

 private:
  enum class State { unknown, present, absent, failed };

  void _lookup();
  void _create();

  std::chrono::milliseconds _deadline;
  std::chrono::milliseconds _retryAfter;
  int _storeAttempts = 0;
  mutable std::mutex _mutex;
  State _state = State::unknown;
  std::optional<MasterKey> _key;
  Failure _failure = Failure::none;
  std::string _error;
  std::chrono::steady_clock::time_point _failedAt{};
};

}  // namespace quorl
