// Connection records: JSON form (keys in order), reading defaults and format errors, summaries,
// copyWith and the kind switch of ConnectionConfig.
#include <gtest/gtest.h>

#include "models/expect_format_error.h"

#include "models/session_config.h"

namespace quorl {
namespace {

// Covers the four connection records and ConnectionConfig, which holds one of them and picks it by
// the "kind" key when reading. The first tests write, read and round-trip the records and separate
// what falls back to a default from what raises a format error. Later ones check the one-line
// summaries and copyWith, which returns a changed copy. The SSH tests follow a secret through its
// three places: the usable value, the sealed text as stored, and the plain text found in a file.
TEST(ConnectionJson, DefaultsAreWrittenWithKeysInOrder) {
  struct Case {
    ConnectionConfig config;
    const char* json;
  };
  const Case cases[] = {
      {SerialConfig{},
       R"({"kind":"serial","portName":"","baudRate":115200,"dataBits":8,"parity":"none",)"
       R"("stopBits":1,"flowControl":"none","dtr":true,"rts":true,"autoReconnect":false})"},
      {TcpClientConfig{},
       R"({"kind":"tcpClient","host":"127.0.0.1","port":502,"autoReconnect":false,)"
       R"("reconnectDelayMs":3000,"noDelay":true})"},
      {TcpServerConfig{},
       R"({"kind":"tcpServer","bindAddress":"0.0.0.0","port":5000,"broadcast":true})"},
      {SshTunnelConfig{},
       R"({"kind":"sshTunnel","sshHost":"","sshPort":22,"username":"","password":"",)"
       R"("savePassword":true,"privateKeyPath":"","passphrase":"","targetHost":"",)"
       R"("targetPort":0,"localPort":0})"},
  };
  for (const Case& c : cases) {
    // Compares the dumped text, not Json objects, so that key order and the exact form of each
    // value count.
    EXPECT_EQ(c.config.toJson().dump(), c.json);
  }
}

TEST(ConnectionJson, EmptyObjectAndNullsReadTheDefaults) {
  EXPECT_EQ(ConnectionConfig::fromJson(Json::object()), ConnectionConfig(SerialConfig{}));
  // Json() is a null value, not an empty object. It reads as the defaults, whereas a string in the
  // same place is a format error, as a later test shows.
  EXPECT_EQ(ConnectionConfig::fromJson(Json()), ConnectionConfig(SerialConfig{}));

  const SerialConfig serial = SerialConfig::fromJson(Json::object());
  EXPECT_EQ(serial.portName, "");
  EXPECT_EQ(serial.baudRate, 115200);
  // COM? takes the place of the empty port name; 8N1 is made of the data bits, the parity letter
  // and the stop bits.
  EXPECT_EQ(serial.summary(), "COM? · 115200 · 8N1");
  EXPECT_FALSE(serial.autoReconnect);  // files from before serial reconnecting wait for nothing
  EXPECT_EQ(TcpClientConfig::fromJson(Json::object()).summary(), "127.0.0.1:502");
  EXPECT_EQ(TcpServerConfig::fromJson(Json::object()).summary(), "0.0.0.0:5000");
  EXPECT_TRUE(SshTunnelConfig::fromJson(Json::object()).savePassword);

  // Every key present but null: still the defaults.
  Json nulls = Json::parse(TcpClientConfig{}.toJson().dump());
  // The loop assigns through a reference into the document. The kind is left alone because without
  // it the object would read as a serial record and the comparison would fail.
  for (auto& [key, value] : nulls.items()) {
    if (key != "kind") value = nullptr;
  }
  EXPECT_EQ(ConnectionConfig::fromJson(nulls), ConnectionConfig(TcpClientConfig{}));
}

TEST(ConnectionJson, RoundTripKeepsEveryField) {
  // Apart from the two empty SSH secrets, every value listed differs from its default, so a field
  // lost in writing or reading comes back as the default and breaks the comparison. The blanks
  // around the key path must survive too.
  const ConnectionConfig cases[] = {
      SerialConfig{"/dev/ttyUSB0", 9600, 7, ParityMode::space, 2, FlowControlMode::xonXoff, false,
                   false, true},
      TcpClientConfig{"plc.local", 10502, true, 250, false},
      TcpServerConfig{"127.0.0.1", 0, false},
      // Without a sealer the secrets are not saved; with savePassword off they never are.
      SshTunnelConfig{"gw", 2222, "op", "", false, " ~/.ssh/id ", "", "10.0.0.5", 502, 15020},
  };
  for (const ConnectionConfig& config : cases) {
    SCOPED_TRACE(config.toJson().dump());
    const ConnectionConfig back = ConnectionConfig::fromJson(Json::parse(config.toJson().dump()));
    EXPECT_EQ(back, config);
    EXPECT_EQ(back.kind(), config.kind());
  }
}

TEST(ConnectionJson, KindSelectsTheRecordAndAnythingElseReadsSerial) {
  struct Case {
    Json json;
    SessionKind kind;
  };
  // The inner braces hold a key and value pair, which makes a Json object. Names match by exact
  // case, so SshTunnel reads as serial, and a number as the kind also falls back instead of
  // raising an error as it would for portName.
  const Case cases[] = {
      {{{"kind", "tcpClient"}}, SessionKind::tcpClient},
      {{{"kind", "tcpServer"}}, SessionKind::tcpServer},
      {{{"kind", "sshTunnel"}}, SessionKind::sshTunnel},
      {{{"kind", "serial"}}, SessionKind::serial},
      {{{"kind", "SshTunnel"}}, SessionKind::serial},
      {{{"kind", 3}}, SessionKind::serial},
      {Json::object(), SessionKind::serial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.dump());
    EXPECT_EQ(ConnectionConfig::fromJson(c.json).kind(), c.kind);
  }
  // An unknown kind keeps what the object holds under the serial keys.
  const auto config = ConnectionConfig::fromJson(
      Json::parse(R"({"kind":"modbus","portName":"COM7","baudRate":19200,"host":"x"})"));
  // as() gives null for a kind that is not held, so this must be an ASSERT: the next lines
  // dereference the result.
  ASSERT_NE(config.as<SerialConfig>(), nullptr);
  EXPECT_EQ(config.as<SerialConfig>()->portName, "COM7");
  EXPECT_EQ(config.as<SerialConfig>()->baudRate, 19200);
  EXPECT_EQ(config.as<TcpClientConfig>(), nullptr);
}

TEST(ConnectionJson, EnumerationsFallBackToTheirDefault) {
  // A wrong-case name and a number both fall back without an error, and the good stopBits beside
  // them is still read, so one bad enumeration does not discard the record.
  const auto serial = SerialConfig::fromJson(
      Json::parse(R"({"parity":"EVEN","flowControl":2,"stopBits":2})"));
  EXPECT_EQ(serial.parity, ParityMode::none);
  EXPECT_EQ(serial.flowControl, FlowControlMode::none);
  EXPECT_EQ(serial.stopBits, 2);
  EXPECT_EQ(SerialConfig::fromJson(Json::parse(R"({"parity":"mark"})")).parity, ParityMode::mark);
}

TEST(ConnectionJson, WrongTypeIsAFormatErrorNamingTheKey) {
  struct Case {
    const char* json;
    const char* key;
  };
  // Numbers must be whole and fit: 8.5 is refused, 4294967296 is 2^32 and is refused instead of
  // being cut down to 0, and -1.0 is refused although its value is whole. Numbers and text are not
  // converted into booleans, nor strings into numbers.
  const Case cases[] = {
      {R"({"baudRate":"9600"})", "baudRate"},
      {R"({"portName":3})", "portName"},
      {R"({"dtr":1})", "dtr"},
      {R"({"dataBits":8.5})", "dataBits"},
      {R"({"stopBits":4294967296})", "stopBits"},
      {R"({"kind":"tcpClient","port":"502"})", "port"},
      {R"({"kind":"tcpClient","noDelay":"true"})", "noDelay"},
      {R"({"kind":"tcpServer","bindAddress":[]})", "bindAddress"},
      {R"({"kind":"sshTunnel","password":{}})", "password"},
      {R"({"kind":"sshTunnel","savePassword":"yes"})", "savePassword"},
      {R"({"kind":"sshTunnel","localPort":-1.0})", "localPort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    test::expectFormatErrorAt([&] { ConnectionConfig::fromJson(Json::parse(c.json)); }, c.key);
  }
  EXPECT_THROW(ConnectionConfig::fromJson(Json("serial")), FormatError);
}

TEST(ConnectionSummary, ShowsWhatTheLinkReaches) {
  struct Case {
    ConnectionConfig config;
    const char* summary;
  };
  // Each missing part has its own placeholder. A target port without a host is left out, so 502
  // alone still gives цель?, while a server port of 0 is shown as it is.
  const Case cases[] = {
      {SerialConfig{.portName = "COM3"}, "COM3 · 115200 · 8N1"},
      {SerialConfig{.baudRate = 9600, .dataBits = 7, .parity = ParityMode::even, .stopBits = 2},
       "COM? · 9600 · 7E2"},
      {SerialConfig{.portName = "/dev/ttyS1", .parity = ParityMode::odd}, "/dev/ttyS1 · 115200 · 8O1"},
      {TcpClientConfig{.host = "plc", .port = 10502}, "plc:10502"},
      {TcpServerConfig{.port = 0}, "0.0.0.0:0"},
      {SshTunnelConfig{}, "ssh? → цель?"},
      {SshTunnelConfig{.sshHost = "gw", .targetHost = "10.0.0.5", .targetPort = 502},
       "gw → 10.0.0.5:502"},
      {SshTunnelConfig{.sshHost = "gw", .targetPort = 502}, "gw → цель?"},
      {SshTunnelConfig{.targetHost = "t", .targetPort = 1}, "ssh? → t:1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.config.summary(), c.summary);
  }
}

TEST(ConnectionRecords, CopyWithChangesOnlyTheNamedFields) {
  const SerialConfig serial{.portName = "COM1", .dtr = false};
  // A field left out of the braces keeps its value, and false counts as a change: rts is turned
  // off here while the earlier dtr = false is carried over.
  const SerialConfig changed = serial.copyWith({.baudRate = 9600, .rts = false});
  // The parentheses around the braces keep the preprocessor from splitting the macro's arguments
  // at the commas inside.
  EXPECT_EQ(changed, (SerialConfig{.portName = "COM1", .baudRate = 9600, .dtr = false, .rts = false}));
  EXPECT_EQ(serial.copyWith({}), serial);

  EXPECT_EQ(TcpClientConfig{}.copyWith({.port = 5000, .autoReconnect = true}),
            (TcpClientConfig{.port = 5000, .autoReconnect = true}));
  EXPECT_EQ(TcpServerConfig{}.copyWith({.broadcast = false}), (TcpServerConfig{.broadcast = false}));

  const SshTunnelConfig ssh{.password = "p", .passphrase = "k"};
  const SshTunnelConfig edited = ssh.copyWith({.sshHost = "gw", .password = "q"});
  EXPECT_EQ(edited.sshHost, "gw");
  EXPECT_EQ(edited.password, "q");
  EXPECT_EQ(edited.passphrase, "k");  // carried over
}

// The records carry sealed texts but never write a secret themselves: sealing happens where the
// workspace document is built.
TEST(SshSecrets, SealedTextsAreKeptAndSecretsNeverWritten) {
  const std::string sealedPassword = "quorl-sealed:v2:UGFzc3dvcmQ=";
  // The version differs from the one above on purpose for the check: a sealed text of a form other
  // than v2 must also be kept and written back unchanged.
  const std::string sealedPhrase = "quorl-sealed:v9:a-later-form";
  const Json stored = {{"kind", "sshTunnel"}, {"sshHost", "gw"}, {"password", sealedPassword},
                       {"passphrase", sealedPhrase}};
  const SshTunnelConfig kept = SshTunnelConfig::fromJson(stored);
  // The sealed text must not land in the usable secret, or it would be taken for the password
  // itself.
  EXPECT_EQ(kept.password, "");
  EXPECT_EQ(kept.passphrase, "");
  EXPECT_EQ(kept.storedPassword, sealedPassword);
  EXPECT_EQ(kept.storedPassphrase, sealedPhrase);
  EXPECT_EQ(kept.toJson()["password"], sealedPassword);
  EXPECT_EQ(kept.toJson()["passphrase"], sealedPhrase);

  // A plain text from an older file is the secret; it is never written back in the clear.
  const SshTunnelConfig legacy = SshTunnelConfig::fromJson(
      Json{{"kind", "sshTunnel"}, {"password", "old-plain-pw"}, {"passphrase", "old-key-phrase"}});
  EXPECT_EQ(legacy.password, "old-plain-pw");
  EXPECT_EQ(legacy.passphrase, "old-key-phrase");
  EXPECT_EQ(legacy.storedPassword, "");
  EXPECT_EQ(legacy.clearPassword, "old-plain-pw");  // kept for the workspace, never by toJson
  EXPECT_EQ(legacy.clearPassphrase, "old-key-phrase");
  // With saving off, the plain password is still usable in memory but is not remembered in
  // clearPassword.
  const SshTunnelConfig notSaved = SshTunnelConfig::fromJson(
      Json{{"kind", "sshTunnel"}, {"password", "old-plain-pw"}, {"savePassword", false}});
  EXPECT_EQ(notSaved.password, "old-plain-pw");
  EXPECT_EQ(notSaved.clearPassword, "");
  // Searches the whole dump, so a secret written under any key would be found.
  const std::string written = legacy.toJson().dump();
  EXPECT_EQ(written.find("old-plain"), std::string::npos);
  EXPECT_EQ(written.find("old-key"), std::string::npos);

  // Secrets set in memory, or texts that do not look sealed, are not written either.
  const SshTunnelConfig typed{.password = "typed-pw", .passphrase = "typed-phrase",
                              .storedPassword = "not-a-sealed-text"};
  // Only a stored text that looks sealed is written. Here it does not, so the key is present but
  // empty, and the typed password does not replace it.
  EXPECT_EQ(typed.toJson()["password"], "");
  EXPECT_EQ(typed.toJson()["passphrase"], "");
  EXPECT_EQ(kept.copyWith({.savePassword = false}).toJson()["password"], "");
}

TEST(SshSecrets, CopyWithDropsAKeptTextOnlyWhenItsSecretChanges) {
  // Both secrets start with all three forms filled in, so each case can show which of them a
  // change removes.
  const SshTunnelConfig kept{.sshHost = "gw", .password = "p", .passphrase = "k",
                             .storedPassword = "quorl-sealed:v2:P", .storedPassphrase = "quorl-sealed:v2:K",
                             .clearPassword = "p", .clearPassphrase = "k"};
  // Changes are judged by value: giving "p" again keeps the stored texts, giving "new" drops them.
  // Each secret is handled by itself, except that turning saving off drops both.
  const struct {
    const char* what;
    SshTunnelConfig::Changes changes;
    bool passwordKept, passphraseKept;
  } cases[] = {
      {"nothing", {}, true, true},
      {"another host", {.sshHost = "other"}, true, true},
      {"the same password committed again", {.password = "p", .passphrase = "k"}, true, true},
      {"a new password", {.password = "new"}, false, true},
      {"a new passphrase", {.passphrase = "new"}, true, false},
      {"saving turned off", {.savePassword = false}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SshTunnelConfig next = kept.copyWith(c.changes);
    // The sealed and the plain stored text must go together. If one outlived a changed password,
    // the old secret could be written out again.
    EXPECT_EQ(next.storedPassword, c.passwordKept ? kept.storedPassword : "");
    EXPECT_EQ(next.storedPassphrase, c.passphraseKept ? kept.storedPassphrase : "");
    EXPECT_EQ(next.clearPassword, c.passwordKept ? kept.clearPassword : "");
    EXPECT_EQ(next.clearPassphrase, c.passphraseKept ? kept.clearPassphrase : "");
  }
  // Turned on again, the dropped texts do not come back.
  EXPECT_EQ(kept.copyWith({.savePassword = false}).copyWith({.savePassword = true}).storedPassword, "");
}

TEST(ConnectionRecords, UsesKeyIgnoresSurroundingBlanks) {
  EXPECT_FALSE(SshTunnelConfig{}.usesKey());
  // Blanks are ignored just for this decision; the round-trip test shows that the path itself
  // keeps them.
  EXPECT_FALSE(SshTunnelConfig{.privateKeyPath = " \t \n"}.usesKey());
  EXPECT_TRUE(SshTunnelConfig{.privateKeyPath = " id_ed25519 "}.usesKey());
}

}  // namespace
}  // namespace quorl
