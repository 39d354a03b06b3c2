// The parts of the SSH tunnel that need no gateway: the configuration check, the texts of
// fingerprints and failures, and the trusted host-key store.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTask>
#include <gtest/gtest.h>

#include "services/known_hosts.h"
#include "ssh_test_support.h"
#include "transport/ssh_tunnel_transport.h"

namespace quorl {
namespace {

using test::StreamRecorder;
using test::waitUntil;

// Checks missingFields() case by case, then sends the all-empty configuration through open() to
// see the same text published.
TEST(SshTunnelConfigCheck, ReportsWhatIsMissingInOrderAndConnectsNothing) {
  struct Case {
    const char* name;
    SshTunnelConfig config;
    QString message;  // "" = nothing missing
  };
  SshTunnelConfig full;
  full.sshHost = "gw";
  full.username = "u";
  full.password = "pw";
  full.targetHost = "10.0.0.5";
  full.targetPort = 502;
  // Each case is a copy of the complete configuration with one change, so whatever is reported
  // comes from that change.
  const auto with = [&](auto change) { SshTunnelConfig c = full; change(c); return c; };
  const std::vector<Case> cases{
      {"all empty", SshTunnelConfig{},
       "Не заполнено: адрес SSH-шлюза, пользователь, пароль или приватный ключ, адрес "
       "назначения, порт назначения"},
      {"blank host and user", with([](auto& c) { c.sshHost = "  "; c.username = "\t"; }),
       "Не заполнено: адрес SSH-шлюза, пользователь"},
      {"key path instead of password", with([](auto& c) { c.password.clear(); c.privateKeyPath = " /k "; }), ""},
      {"blank key path, no password", with([](auto& c) { c.password.clear(); c.privateKeyPath = "  "; }),
       "Не заполнено: пароль или приватный ключ"},
      {"a blank password still counts", with([](auto& c) { c.password = " "; }), ""},
      {"target port 0", with([](auto& c) { c.targetPort = 0; }), "Не заполнено: порт назначения"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList missing = SshTunnelTransport::missingFields(c.config);
    // missingFields() returns bare field names; the prefix is added here, and an empty list stands
    // for "".
    EXPECT_EQ(missing.isEmpty() ? QString() : "Не заполнено: " + missing.join(", "), c.message);
  }

  SshTunnelTransport transport{SshTunnelConfig{}};
  StreamRecorder rec(transport);
  QCoro::waitFor(transport.open());
  ASSERT_TRUE(waitUntil([&] { return !rec.notices.isEmpty() && !rec.statuses.empty(); }));
  EXPECT_EQ(rec.notices, QStringList{cases[0].message});
  // A single status means that no `connecting` came before the error, so no attempt was begun.
  ASSERT_EQ(rec.statuses.size(), 1u);
  EXPECT_EQ(rec.statuses[0].state, LinkState::error);
  EXPECT_EQ(rec.statuses[0].message, cases[0].message);
  EXPECT_EQ(test::sendFailure(transport, "x"), "Туннель не открыт");
}

TEST(SshTunnelTexts, FingerprintAndFailureDescriptions) {
  EXPECT_EQ(SshTunnelTransport::_fingerprint("SHA256:abc+/09"), "SHA256:abc+/09");
  // The length is explicit because the first byte is NUL: without it the array would end there and
  // be empty.
  EXPECT_EQ(SshTunnelTransport::_fingerprint(QByteArray("\x00\x7f\xab", 3)), "00:7f:ab");
  // The line break makes the whole value go to hex, printable letters included: 'a' is 61, the
  // break 0a, 'b' 62.
  EXPECT_EQ(SshTunnelTransport::_fingerprint(QByteArray("a\nb")), "61:0a:62");

  using Kind = SshFailure::Kind;
  struct Case {
    SshFailure failure;
    QString text;
  };
  // Two kinds put a prefix before the detail, authFailed drops the detail for a fixed text, and
  // socket and keyFile pass it on unchanged.
  for (const Case& c : std::vector<Case>{
           {{Kind::forwardRefused, "open failed"}, "Не удалось открыть канал к цели: open failed"},
           {{Kind::protocol, "kex failed"}, "SSH: kex failed"},
           {{Kind::authFailed, "ignored"}, "SSH: неверные учётные данные"},
           {{Kind::socket, "Connection refused"}, "Connection refused"},
           {{Kind::keyFile, "Файл ключа не найден"}, "Файл ключа не найден"},
       }) {
    EXPECT_EQ(SshTunnelTransport::_describe(c.failure), c.text);
  }
}

TEST(KnownHostsStore, KeepsOneKeyPerGatewayAcrossReloads) {
  QTemporaryDir dir;
  // The directory "nested" does not exist yet, so the first trust() has to create it.
  const QString path = dir.filePath("nested/known_hosts.json");
  {
    KnownHosts store(path);
    EXPECT_FALSE(store.find("gw", 22));
    EXPECT_TRUE(store.trust({"gw", 22, "ssh-ed25519", "SHA256:one"}));
    EXPECT_TRUE(store.trust({"gw", 2222, "ssh-rsa", "SHA256:two"}));
    EXPECT_TRUE(store.trust({"GW", 22, "ssh-ed25519", "SHA256:three"}));  // replaces the first
  }
  KnownHosts reloaded(path);
  // Three trusts leave two entries: an entry is identified by host without case plus port, so
  // GW:22 replaces gw:22 while gw:2222 stays.
  ASSERT_EQ(reloaded.entries().size(), 2u);
  EXPECT_EQ(reloaded.find("gw", 22)->fingerprint, "SHA256:three");
  EXPECT_EQ(reloaded.find("gw", 2222)->keyType, "ssh-rsa");
  EXPECT_FALSE(reloaded.find("gw", 23));
  EXPECT_FALSE(QFile::exists(path + ".tmp"));

  EXPECT_TRUE(reloaded.forget("gw", 2222));
  // The entry is already gone, and forgetting nothing returns false.
  EXPECT_FALSE(reloaded.forget("gw", 2222));
  // New stores read the file again, which shows that the removal was written out and took only
  // port 2222.
  EXPECT_FALSE(KnownHosts(path).find("gw", 2222));
  EXPECT_TRUE(KnownHosts(path).find("gw", 22));
}

TEST(KnownHostsStore, DefaultFileSitsInAppData) {
  // Must exist before the path is asked for, since its constructor is what redirects
  // XDG_DATA_HOME.
  test::IsolatedAppData appData;
  EXPECT_TRUE(KnownHosts::defaultFilePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
  EXPECT_TRUE(KnownHosts::defaultFilePath().endsWith("/known_hosts.json"));
}

}  // namespace
}  // namespace quorl
