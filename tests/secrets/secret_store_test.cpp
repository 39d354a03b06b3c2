// The secret store under an in-memory key: sealed texts open only for the record, field, gateway
// host and user they were sealed for; texts of the older unbound form still open; the key is
// asked for on a worker thread; without a key nothing secret is written and kept texts stay.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QCoroTask>
#include <QThread>
#include <mutex>
#include <vector>

#include "services/secret_store.h"

namespace quorl {
namespace {

// Remembers the thread of every call.
class RecordingKeys : public MemoryKeyProvider {
 public:
  using MemoryKeyProvider::MemoryKeyProvider;
  std::optional<MasterKey> masterKey(bool create) override {
    {
      std::lock_guard lock(_mutex);
      _threads.push_back(QThread::currentThread());
    }
    return MemoryKeyProvider::masterKey(create);
  }
  std::vector<QThread*> threads() {
    std::lock_guard lock(_mutex);
    return _threads;
  }

 private:
  std::mutex _mutex;
  std::vector<QThread*> _threads;
};

std::shared_ptr<SecretStore> storeWithKey(const MasterKey& key) {
  auto store = std::make_shared<SecretStore>(std::make_shared<MemoryKeyProvider>(key));
  EXPECT_TRUE(QCoro::waitFor(store->fetchKey(/*create=*/false)));
  return store;
}

// A text in the form earlier versions wrote: crypto_secretbox under the master key, no binding.
std::string unboundText(const MasterKey& key, std::string_view secret) {
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), box.data(),
                        key.data());
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return std::string(kLegacySealedPrefix) + text;
}

const SecretBinding kHere{"s1", "password", "gw", "op"};

TEST(SecretStore, SealedTextsOpenOnlyWhereTheyWereSealed) {
  const auto store = storeWithKey(MasterKey::random());
  const std::string secrets[] = {"", "p", "s3cr3t-Passw0rd", "пароль с пробелом",
                                 std::string("nul\0inside", 10), std::string(4096, 'x')};
  for (const std::string& secret : secrets) {
    SCOPED_TRACE("secret of " + std::to_string(secret.size()) + " bytes");
    const std::string sealed = store->seal(secret, kHere).value();
    EXPECT_TRUE(sealed.starts_with(kSealedPrefix));
    if (secret.size() >= 8) {
      EXPECT_EQ(sealed.find(secret), std::string::npos) << "sealed text holds the secret";
    }
    EXPECT_EQ(store->open(sealed, kHere), secret);
    EXPECT_NE(store->seal(secret, kHere), sealed) << "the nonce was reused";
  }

  const std::string sealed = store->seal("Pa55w0rd-for-gw", kHere).value();
  const SecretBinding elsewhere[] = {
      {"s2", "password", "gw", "op"},    // another record
      {"s1", "passphrase", "gw", "op"},  // another field
      {"s1", "password", "evil", "op"},  // another gateway
      {"s1", "password", "gw", "root"},  // another user
      {"s1", "password", "gwop", ""},    // the same characters split differently
      {"s1p", "assword", "gw", "op"},
  };
  for (const SecretBinding& where : elsewhere) {
    SCOPED_TRACE(std::string(where.recordId) + "/" + std::string(where.field) + "/" +
                 std::string(where.host) + "/" + std::string(where.user));
    EXPECT_EQ(store->open(sealed, where), std::nullopt);
  }
}

TEST(SecretStore, DamagedForeignAndUnsealedTextsDoNotOpen) {
  const MasterKey key = MasterKey::random();
  const auto store = storeWithKey(key);
  const std::string sealed = store->seal("secret", kHere).value();
  std::string flipped = sealed;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const std::string prefix(kSealedPrefix);
  const std::string cases[] = {
      flipped,                                                // cipher text changed
      sealed.substr(0, sealed.size() - 8),                    // cut short
      prefix,                                                 // nothing after the prefix
      prefix + "not base64 at all!",                          // damaged
      prefix + "AAAA",                                        // shorter than nonce and tag
      std::string(kLegacySealedPrefix) + "AAAA",              // likewise in the older form
      "quorl-sealed:v9:" + sealed.substr(prefix.size()),      // a form this version does not know
      "plain text",                                           // not sealed at all
      storeWithKey(MasterKey::random())->seal("secret", kHere).value(),  // another user's key
      unboundText(MasterKey::random(), "secret"),                        // likewise, older form
  };
  for (const std::string& stored : cases) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(store->open(stored, kHere), std::nullopt);
  }
}

TEST(SecretStore, OlderUnboundTextsStillOpen) {
  const MasterKey key = MasterKey::random();
  const auto store = storeWithKey(key);
  EXPECT_EQ(store->open(unboundText(key, "from-an-older-version"), kHere), "from-an-older-version");
  EXPECT_EQ(store->open(unboundText(key, ""), kHere), "");
}

TEST(SecretStore, TheKeyIsAskedForOnAWorkerThreadUntilOneIsHeld) {
  auto keys = std::make_shared<RecordingKeys>();
  SecretStore store(keys);
  EXPECT_FALSE(QCoro::waitFor(store.fetchKey(/*create=*/false)));  // the key store holds none yet
  EXPECT_FALSE(store.hasKey());
  EXPECT_EQ(store.seal("x", kHere), std::nullopt);

  // Two requests at once: the second waits for the first and asks no more once a key is held.
  auto first = store.fetchKey(/*create=*/true);
  auto second = store.fetchKey(/*create=*/false);
  EXPECT_TRUE(QCoro::waitFor(std::move(first)));
  EXPECT_TRUE(QCoro::waitFor(std::move(second)));
  EXPECT_TRUE(QCoro::waitFor(store.fetchKey(/*create=*/false)));

  const std::vector<QThread*> threads = keys->threads();
  EXPECT_EQ(threads.size(), 2u);
  for (QThread* thread : threads) EXPECT_NE(thread, QThread::currentThread());
  EXPECT_EQ(store.open(store.seal("x", kHere).value(), kHere), "x");
}

SshTunnelConfig tunnel(std::string password, std::string passphrase, bool save = true) {
  return SshTunnelConfig{.sshHost = "gw", .username = "op", .password = std::move(password),
                         .savePassword = save, .privateKeyPath = "/home/op/.ssh/id_ed25519",
                         .passphrase = std::move(passphrase), .targetHost = "10.0.0.5", .targetPort = 502};
}

TEST(SecretStore, RecordSecretsAreWrittenSealedAndOpenedForTheirRecord) {
  const auto store = storeWithKey(MasterKey::random());
  const SshTunnelConfig config = tunnel("Pa55w0rd-for-gw", "Key-Phrase-Of-op");
  Json json = config.toJson();
  EXPECT_TRUE(store->sealInto(json, config, "s1"));
  const std::string text = json.dump();
  EXPECT_EQ(text.find("Pa55w0rd"), std::string::npos);
  EXPECT_EQ(text.find("Key-Phrase"), std::string::npos);

  const SshTunnelConfig read = SshTunnelConfig::fromJson(Json::parse(text));
  EXPECT_EQ(read.password, "");
  const SshTunnelConfig opened = store->opened(read, "s1");
  EXPECT_EQ(opened.password, config.password);
  EXPECT_EQ(opened.passphrase, config.passphrase);
  // Read under another record's id, the texts stay kept and the secrets empty.
  EXPECT_EQ(store->opened(read, "s2"), read);

  // A secret already in memory is not replaced by what the kept text holds.
  EXPECT_EQ(store->opened(read.copyWith({.password = "typed"}), "s1").password, "typed");

  Json off = tunnel("pw", "phrase", /*save=*/false).toJson();
  EXPECT_TRUE(store->sealInto(off, tunnel("pw", "phrase", false), "s1"));
  EXPECT_EQ(off["password"], "");
  EXPECT_EQ(off["passphrase"], "");
}

TEST(SecretStore, WithoutAKeyNewSecretsAreNotSavedAndKeptTextsStay) {
  const std::string keptText = storeWithKey(MasterKey::random())->seal("old", kHere).value();
  auto unavailable = std::make_shared<MemoryKeyProvider>(MasterKey::random());
  unavailable->setAvailable(false);
  const std::shared_ptr<SecretKeyProvider> providers[] = {unavailable, nullptr};
  for (const auto& keys : providers) {
    SCOPED_TRACE(keys ? "key store unreachable" : "no key store");
    SecretStore store(keys);
    EXPECT_FALSE(QCoro::waitFor(store.fetchKey(/*create=*/true)));

    SshTunnelConfig config = tunnel("new-secret", "");
    config.storedPassphrase = keptText;
    Json json = config.toJson();
    EXPECT_FALSE(store.sealInto(json, config, "s1"));
    EXPECT_EQ(json["password"], "");
    EXPECT_EQ(json["passphrase"], keptText);
    EXPECT_EQ(store.opened(config, "s1"), config);
  }
}

}  // namespace
}  // namespace quorl
