#pragma once
// The master key kept in the user's Secret Service (libsecret), under this program's schema.
// Every call is bounded by a deadline: a store that does not answer (a locked keyring waiting on
// a prompt, a hung daemon) counts as unreachable, and without a session bus libsecret fails at
// once. The outcome is remembered, so only the first use can wait.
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

  explicit SecretServiceKeyProvider(std::chrono::milliseconds deadline = kDefaultDeadline);

  std::optional<MasterKey> masterKey(bool create) override;

  // Why the last call gave no key (none when it gave one or the store simply holds none), and
  // the store's own message for developers; neither ever holds key material.
  Failure lastFailure() const;
  std::string lastError() const;

 private:
  enum class State { unknown, present, absent, failed };

  void _lookup();
  void _create();

  std::chrono::milliseconds _deadline;
  mutable std::mutex _mutex;
  State _state = State::unknown;
  std::optional<MasterKey> _key;
  Failure _failure = Failure::none;
  std::string _error;
};

}  // namespace quorl
