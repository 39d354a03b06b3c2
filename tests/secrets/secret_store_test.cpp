// Sealing of the SSH password and passphrase: records written with a sealer installed keep their
// secrets across a write and read without ever holding them in the clear; without a usable key
// nothing secret is written. Uses an in-memory key.
#include <gtest/gtest.h>

#include "models/secret_sealer.h"
#include "models/session_item.h"
#include "services/secret_store.h"

namespace quorl {
namespace {

class SealedSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    keys = std::make_shared<MemoryKeyProvider>();
    store = std::make_shared<SecretStore>(keys);
    installSecretSealer(store);
  }
  void TearDown() override { installSecretSealer(nullptr); }

  std::shared_ptr<MemoryKeyProvider> keys;
  std::shared_ptr<SecretStore> store;
};

SshTunnelConfig withSecrets(std::string password, std::string passphrase, bool save = true) {
  return SshTunnelConfig{.sshHost = "gw",
                         .username = "op",
                         .password = std::move(password),
                         .savePassword = save,
                         .privateKeyPath = "/home/op/.ssh/id_ed25519",
                         .passphrase = std::move(passphrase),
                         .targetHost = "10.0.0.5",
                         .targetPort = 502};
}

TEST_F(SealedSecrets, RecordsKeepTheirSecretsAndStoreThemSealed) {
  const std::string secrets[] = {"p", "s3cr3t-Passw0rd", "пароль с пробелом",
                                 std::string("nul\0inside", 10), std::string(4096, 'x')};
  for (const std::string& secret : secrets) {
    SCOPED_TRACE("secret of " + std::to_string(secret.size()) + " bytes");
    const SshTunnelConfig config = withSecrets(secret, secret + "-key");
    const std::string text = config.toJson().dump();
    if (secret.size() >= 8) {  // shorter ones may occur by chance in key names or base64
      EXPECT_EQ(text.find(secret), std::string::npos) << "secret written in the clear";
    }
    const Json json = Json::parse(text);
    EXPECT_TRUE(isSealedSecret(json["password"].get<std::string>()));
    EXPECT_TRUE(isSealedSecret(json["passphrase"].get<std::string>()));
    EXPECT_EQ(SshTunnelConfig::fromJson(json), config);
  }
}

TEST_F(SealedSecrets, SessionItemRoundTripKeepsTheSecrets) {
  SessionItem item;
  item.id = "s1";
  item.connection = withSecrets("Pa55w0rd-for-gw", "Key-Phrase-Of-op");
  const std::string text = item.toJson().dump();
  EXPECT_EQ(text.find("Pa55w0rd-for-gw"), std::string::npos);
  EXPECT_EQ(text.find("Key-Phrase-Of-op"), std::string::npos);
  EXPECT_EQ(SessionItem::fromJson(Json::parse(text)), item);
}

TEST_F(SealedSecrets, WithSavingOffNothingSecretIsWritten) {
  const Json json = withSecrets("pw", "phrase", /*save=*/false).toJson();
  EXPECT_EQ(json["password"], "");
  EXPECT_EQ(json["passphrase"], "");
  const SshTunnelConfig back = SshTunnelConfig::fromJson(json);
  EXPECT_EQ(back.password, "");
  EXPECT_EQ(back.passphrase, "");
  EXPECT_FALSE(back.savePassword);
}

TEST_F(SealedSecrets, EachWriteUsesAFreshNonce) {
  const SshTunnelConfig config = withSecrets("same", "same");
  const Json first = config.toJson();
  EXPECT_NE(first["password"], first["passphrase"]);
  EXPECT_NE(first["password"], config.toJson()["password"]);
}

TEST_F(SealedSecrets, PlainLegacySecretIsReadAsIs) {
  const auto config = SshTunnelConfig::fromJson(
      Json::parse(R"({"kind":"sshTunnel","password":"old-plain","passphrase":"old-key"})"));
  EXPECT_EQ(config.password, "old-plain");
  EXPECT_EQ(config.passphrase, "old-key");
  // Written back, it is sealed from now on.
  EXPECT_TRUE(isSealedSecret(config.toJson()["password"].get<std::string>()));
}

TEST_F(SealedSecrets, TextsThatCannotBeOpenedReadAsEmpty) {
  const std::string sealed = store->seal("secret").value();
  std::string flipped = sealed;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const std::string prefix(kSealedSecretPrefix);
  const std::string cases[] = {
      flipped,                                   // cipher text changed
      sealed.substr(0, sealed.size() - 8),       // cut short
      prefix,                                    // nothing after the prefix
      prefix + "not base64 at all!",             // damaged
      prefix + "AAAA",                           // shorter than nonce and tag
  };
  for (const std::string& stored : cases) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(openFromStorage(stored), "");
  }
  EXPECT_EQ(openFromStorage(sealed), "secret");

  // Sealed under another key (another user or machine): unreadable, not an error.
  installSecretSealer(std::make_shared<SecretStore>(std::make_shared<MemoryKeyProvider>()));
  EXPECT_EQ(openFromStorage(sealed), "");
}

TEST_F(SealedSecrets, UnreachableKeyStoreSavesNothing) {
  const std::string sealed = store->seal("secret").value();
  keys->setAvailable(false);
  const Json json = withSecrets("pw", "phrase").toJson();
  EXPECT_EQ(json["password"], "");
  EXPECT_EQ(json["passphrase"], "");
  EXPECT_EQ(openFromStorage(sealed), "");
}

TEST_F(SealedSecrets, ReadingNeverCreatesAKey) {
  // A fresh provider has no key yet: opening must not make one (the text was sealed elsewhere).
  auto fresh = std::make_shared<MemoryKeyProvider>();
  installSecretSealer(std::make_shared<SecretStore>(fresh));
  EXPECT_EQ(openFromStorage(store->seal("x").value()), "");
  EXPECT_FALSE(fresh->masterKey(/*create=*/false).has_value());
}

TEST(SecretsWithoutSealer, AreNeitherWrittenNorOpened) {
  installSecretSealer(nullptr);
  const Json json = withSecrets("pw", "phrase").toJson();
  EXPECT_EQ(json["password"], "");
  EXPECT_EQ(json["passphrase"], "");
  EXPECT_EQ(openFromStorage(std::string(kSealedSecretPrefix) + "AAAAAAAA"), "");
  EXPECT_EQ(openFromStorage("legacy"), "legacy");
}

// A sealer that misbehaves and hands back the secret itself must not put it in the document.
TEST(SecretsWithoutSealer, ASealerThatReturnsTheClearTextIsIgnored) {
  struct LeakySealer : SecretSealer {
    std::optional<std::string> seal(std::string_view secret) override { return std::string(secret); }
    std::optional<std::string> open(std::string_view) override { return std::nullopt; }
  };
  installSecretSealer(std::make_shared<LeakySealer>());
  EXPECT_EQ(withSecrets("pw", "phrase").toJson()["password"], "");
  installSecretSealer(nullptr);
}

}  // namespace
}  // namespace quorl
