// libsecret's GLib headers must come before any Qt header (Qt's `signals`/`slots` keywords).
#include <libsecret/secret.h>

#include "services/secret_service_key_provider.h"

#include <sodium.h>

#include <condition_variable>
#include <string_view>
#include <thread>

namespace quorl {

namespace {

// The lookup and the store both pass this attribute pair. Changing either text would leave an
// already stored key unfound, so a new key would be made and texts sealed under the old one would
// no longer open.
constexpr const char* kPurposeAttribute = "purpose";
constexpr const char* kPurposeValue = "ssh-secrets-v1";
constexpr const char* kItemLabel = "QUORL-Terminal: key for saved SSH passwords";

const SecretSchema* keySchema() {
  static const SecretSchema schema = {
      "org.quorl.Terminal.SealingKey",
      SECRET_SCHEMA_NONE,
      {{kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Runs one blocking libsecret call; a watchdog cancels it when `deadline` passes first.
template <class Call>
auto callWithDeadline(std::chrono::milliseconds deadline, bool& timedOut, Call call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  timedOut = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate also covers a call that finished before this wait began: done is already true,
    // so the watchdog leaves at once instead of sleeping out the deadline.
    if (!finished.wait_for(lock, deadline, [&] { return done; })) {
      // The call may have succeeded just as the deadline passed, so this flag alone is no failure;
      // _lookup and _create read it only to classify one.
      timedOut = true;
      g_cancellable_cancel(cancellable);
    }
  });
  auto result = call(cancellable);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  g_object_unref(cancellable);
  return result;
}

std::string base64Of(const MasterKey& key) {
  std::string text(sodium_base64_ENCODED_LEN(MasterKey::kSize, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), key.data(), MasterKey::kSize,
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<MasterKey> keyFromBase64(std::string_view text) {
  MasterKey::Bytes bytes{};
  std::size_t length = 0;
  const int status = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(),
                                       nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  std::optional<MasterKey> key;
  // A shorter text can decode without an error, say to 16 bytes, so the length is checked as well;
  // more than 32 bytes already fails in status.
  if (status == 0 && length == MasterKey::kSize) key.emplace(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

void wipe(std::string& text) {
  sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace

SecretServiceKeyProvider::SecretServiceKeyProvider(std::chrono::milliseconds deadline,
                                                   std::chrono::milliseconds retryAfter)
    : _deadline(deadline), _retryAfter(retryAfter) {
  if (sodium_init() < 0) _state = State::failed;
}

std::optional<MasterKey> SecretServiceKeyProvider::masterKey(bool create) {
  // Held across the blocking store calls, so a second caller waits and then finds the settled
  // state. A first call with create can make three of them, lookup, store and lookup again, each
  // with its own deadline: about 15 s in all at the default 5 s.
  std::lock_guard lock(_mutex);
  const auto now = std::chrono::steady_clock::now();
  if (_state == State::failed && now - _failedAt >= _retryAfter) _state = State::unknown;
  // A key is offered to the store once a run; a later lookup still finds one stored meanwhile.
  const bool storing = create && _storeAttempts == 0;
  // Decided before the state changes below: only a call that really asks the store may renew
  // _failedAt. Otherwise callers turned away during the pause would keep extending it.
  const bool asking = _state == State::unknown || (_state == State::absent && storing);
  if (_state == State::unknown) _lookup();
  if (_state == State::absent && storing) _create();
  // Taken after the blocking call, not from now: a lookup begun at 0 s that times out at 5 s is
  // asked again from 35 s with the default pause of 30 s.
  if (asking && _state == State::failed) _failedAt = std::chrono::steady_clock::now();
  return _state == State::present ? _key : std::nullopt;
}

SecretServiceKeyProvider::Failure SecretServiceKeyProvider::lastFailure() const {
  std::lock_guard lock(_mutex);
  return _failure;
}

std::string SecretServiceKeyProvider::lastError() const {
  std::lock_guard lock(_mutex);
  return _error;
}

int SecretServiceKeyProvider::storeAttempts() const {
  std::lock_guard lock(_mutex);
  return _storeAttempts;
}

// Needs _mutex held by the caller. Leaves the state present, absent or failed, never unknown.
void SecretServiceKeyProvider::_lookup() {
  GError* error = nullptr;
  bool timedOut = false;
  gchar* stored = callWithDeadline(_deadline, timedOut, [&](GCancellable* cancellable) {
    return secret_password_lookup_sync(keySchema(), cancellable, &error, kPurposeAttribute,
                                       kPurposeValue, nullptr);
  });
  if (error != nullptr) {
    _state = State::failed;
    _failure = timedOut ? Failure::timedOut : Failure::unreachable;
    _error = std::string("Secret Service lookup failed: ") + error->message;
    g_error_free(error);
    if (stored != nullptr) secret_password_free(stored);
    return;
  }
  if (stored == nullptr) {
    // Holding no key is an answer, not a failure: it lets _create run and starts no retry pause.
    _state = State::absent;
    _failure = Failure::none;
    return;
  }
  _key = keyFromBase64(stored);
  secret_password_free(stored);  // wipes the text
  if (_key) {
    _state = State::present;
    _failure = Failure::none;
  } else {
    // Never replace a key we cannot read: texts sealed under it would be lost for good.
    _state = State::failed;
    _failure = Failure::damagedKey;
    _error = "Secret Service holds a sealing key of the wrong form";
  }
}

void SecretServiceKeyProvider::_create() {
  // Counted before the outcome is known, so a refused or timed-out attempt also uses up the run's
  // single try.
  ++_storeAttempts;
  std::string encoded = base64Of(MasterKey::random());
  GError* error = nullptr;
  bool timedOut = false;
  const gboolean stored = callWithDeadline(_deadline, timedOut, [&](GCancellable* cancellable) {
    return secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, kItemLabel,
                                      encoded.c_str(), cancellable, &error, kPurposeAttribute,
                                      kPurposeValue, nullptr);
  });
  wipe(encoded);
  if (!stored || error != nullptr) {
    _state = State::failed;
    _failure = timedOut ? Failure::timedOut : Failure::unreachable;
    _error = std::string("Secret Service store failed: ") +
             (error != nullptr ? error->message : "no reason given");
    if (error != nullptr) g_error_free(error);
    return;
  }
  // Read back what the store holds, so that a key stored at the same moment by another
  // instance of the program wins in both.
  _lookup();
  // _lookup reports absent without a failure, but right after a successful store that means the
  // key was not kept; failed starts the retry pause.
  if (_state == State::absent) {
    _state = State::failed;
    _failure = Failure::unreachable;
    _error = "Secret Service did not keep the new sealing key";
  }
}

}  // namespace quorl
