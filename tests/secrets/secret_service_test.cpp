// The master key in a real Secret Service, fetched on the store's worker thread: a secret sealed
// by one process opens in the next one (with a fresh D-Bus session and keyring daemon over the
// same keyring files), not under another user's keyring; and without a session bus the store
// reports "unreachable" at once instead of waiting. Child processes run entries of this
// executable (fixtures/child_process.h).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QCoroTask>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <iostream>

#include "fixtures/child_process.h"
#include "models/session_config.h"
#include "services/secret_service_key_provider.h"
#include "services/secret_store.h"

namespace quorl {
namespace {

constexpr int kChildWaitMs = 60000;       // generous: a sanitizer build starting a keyring daemon
constexpr int kKeyringDidNotStart = 77;  // the keyring daemon could not start
const char* const kPassword = "integration-password-Пароль";
const char* const kPassphrase = "integration-passphrase";
const char* const kRecordId = "session-1";

enum ChildStatus { kOk = 0, kNoKey = 3, kMismatch = 4, kTimedOut = 5, kUnexpectedKey = 6, kIo = 8 };

SshTunnelConfig sampleTunnel() {
  return SshTunnelConfig{.sshHost = "gw", .username = "op", .password = kPassword,
                         .privateKeyPath = "/k", .passphrase = kPassphrase,
                         .targetHost = "10.0.0.5", .targetPort = 502};
}

// Seals the sample secrets with the user's Secret Service and writes the record to args[0].
const test::ChildRegistration sealChild("secret-service-seal", [](const QStringList& args) {
  auto keys = std::make_shared<SecretServiceKeyProvider>();
  SecretStore store(keys);
  QCoro::waitFor(store.fetchKey(/*create=*/true));
  Json json = sampleTunnel().toJson();
  if (!store.sealInto(json, sampleTunnel(), kRecordId) ||
      !json["password"].get<std::string>().starts_with(kSealedPrefix)) {
    std::cerr << "not sealed: " << keys->lastError() << "\n";
    return int(kNoKey);
  }
  QFile file(args.value(0));
  if (!file.open(QIODevice::WriteOnly)) return int(kIo);
  file.write(QByteArray::fromStdString(json.dump()));
  return int(kOk);
});

// Reads the record in args[0]; its secrets must be args[1] (empty: unreadable).
const test::ChildRegistration openChild("secret-service-open", [](const QStringList& args) {
  QFile file(args.value(0));
  if (!file.open(QIODevice::ReadOnly)) return int(kIo);
  auto keys = std::make_shared<SecretServiceKeyProvider>();
  SecretStore store(keys);
  QCoro::waitFor(store.fetchKey(/*create=*/false));
  const SshTunnelConfig config =
      store.opened(SshTunnelConfig::fromJson(Json::parse(file.readAll().toStdString())), kRecordId);
  const std::string expected = args.value(1).toStdString();
  const std::string expectedPassphrase = expected.empty() ? "" : kPassphrase;
  if (config.password != expected || config.passphrase != expectedPassphrase) {
    std::cerr << "secrets differ from the expected ones; store: " << keys->lastError() << "\n";
    return int(kMismatch);
  }
  return int(kOk);
});

// Asks for the key with no session bus; a deadline far above any real answer shows that the
// failure came from libsecret at once and not from the watchdog.
const test::ChildRegistration noBusChild("secret-service-no-bus", [](const QStringList&) {
  SecretServiceKeyProvider keys(std::chrono::seconds(120));
  if (keys.masterKey(/*create=*/true)) return int(kUnexpectedKey);
  if (keys.lastFailure() == SecretServiceKeyProvider::Failure::timedOut) return int(kTimedOut);
  std::cout << keys.lastError() << "\n";
  return keys.lastFailure() == SecretServiceKeyProvider::Failure::unreachable ? int(kOk) : int(kNoKey);
});

// Offers a key to a keyring daemon that has no default collection (never unlocked, so no login
// keyring): the store can only answer with a window asking for a new keyring's password, which
// nobody answers here. Later requests, also after the retry delay, do not offer it again.
const test::ChildRegistration noCollectionChild("secret-service-no-collection", [](const QStringList&) {
  SecretServiceKeyProvider keys(std::chrono::seconds(3), std::chrono::milliseconds(0));
  for (int ask = 0; ask < 3; ++ask) {
    if (keys.masterKey(/*create=*/true)) return int(kUnexpectedKey);
  }
  std::cout << "store attempts " << keys.storeAttempts() << ": " << keys.lastError() << "\n";
  return keys.storeAttempts() == 1 ? int(kOk) : int(kMismatch);
});

// A home of its own for one user: keyring files, XDG folders, a private runtime folder.
struct TestHome {
  explicit TestHome(const QString& root) : path(root) {
    for (const char* sub : {"home", "data", "config", "cache", "runtime"}) QDir(root).mkpath(sub);
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void applyTo(QProcessEnvironment& env) const {
    env.insert("HOME", path + "/home");
    env.insert("XDG_DATA_HOME", path + "/data");
    env.insert("XDG_CONFIG_HOME", path + "/config");
    env.insert("XDG_CACHE_HOME", path + "/cache");
    env.insert("XDG_RUNTIME_DIR", path + "/runtime");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
  }
  QString path;
};

struct ChildResult {
  bool finished = false;
  int status = -1;
  QString output;
};

// Runs child `name` under its own D-Bus session with a keyring daemon in `home`, unlocked (a
// login keyring as the default collection) or not (no collection at all).
ChildResult runWithKeyring(const TestHome& home, const QString& name, const QStringList& args, bool unlocked = true) {
  QProcess process;
  test::prepareChild(process, name, args);
  QProcessEnvironment env = process.processEnvironment();
  home.applyTo(env);
  process.setProcessEnvironment(env);
  const QString self = process.program();
  process.setProgram("dbus-run-session");
  process.setArguments({"--", "sh", "-c",
                        unlocked ? "eval \"$(printf pw | gnome-keyring-daemon --unlock --components=secrets)\" "
                                   "|| exit 77; exec \"$0\""
                                 : "eval \"$(gnome-keyring-daemon --start --components=secrets </dev/null)\" "
                                   "|| exit 77; exec \"$0\"",
                        self});
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start();
  ChildResult result;
  result.finished = process.waitForFinished(kChildWaitMs);
  if (!result.finished) process.kill(), process.waitForFinished();
  result.status = process.exitCode();
  result.output = QString::fromUtf8(process.readAll());
  return result;
}

TEST(SecretServiceStore, KeyOutlivesTheProcessAndStaysWithTheUser) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      GTEST_SKIP() << tool << " is not installed, so no Secret Service can run here";
    }
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TestHome owner(dir.filePath("owner"));
  const QString document = dir.filePath("tunnel.json");

  const ChildResult sealed = runWithKeyring(owner, "secret-service-seal", {document});
  ASSERT_TRUE(sealed.finished) << "sealing child did not finish: " << sealed.output.toStdString();
  // Installed but unable to start is a fault of this machine's set-up, not a reason to skip.
  ASSERT_NE(sealed.status, kKeyringDidNotStart)
      << "gnome-keyring-daemon is installed but could not start: " << sealed.output.toStdString();
  ASSERT_EQ(sealed.status, kOk) << sealed.output.toStdString();

  QFile file(document);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_FALSE(text.contains(kPassword));
  EXPECT_FALSE(text.contains(kPassphrase));
  EXPECT_TRUE(text.contains(QByteArray::fromStdString(std::string(kSealedPrefix))));
  EXPECT_TRUE(QFile::exists(owner.path + "/data/keyrings/login.keyring"));

  // A new process, bus and keyring daemon over the same keyring: the secrets come back.
  const ChildResult opened = runWithKeyring(owner, "secret-service-open", {document, kPassword});
  ASSERT_TRUE(opened.finished) << opened.output.toStdString();
  EXPECT_EQ(opened.status, kOk) << opened.output.toStdString();

  // Another user's keyring holds another key (or none): the document's secrets stay closed.
  const TestHome stranger(dir.filePath("stranger"));
  const ChildResult foreign = runWithKeyring(stranger, "secret-service-open", {document, ""});
  ASSERT_TRUE(foreign.finished) << foreign.output.toStdString();
  EXPECT_EQ(foreign.status, kOk) << foreign.output.toStdString();
}

TEST(SecretServiceStore, AKeyringWithoutDefaultCollectionIsAskedOnceARun) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TestHome home(dir.path());
  const ChildResult result = runWithKeyring(home, "secret-service-no-collection", {}, /*unlocked=*/false);
  ASSERT_TRUE(result.finished) << result.output.toStdString();
  ASSERT_NE(result.status, kKeyringDidNotStart) << result.output.toStdString();
  EXPECT_EQ(result.status, kOk) << result.output.toStdString();
  std::cout << result.output.toStdString();
}

TEST(SecretServiceStore, WithoutSessionBusFailsAtOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TestHome home(dir.path());
  QProcess process;
  test::prepareChild(process, "secret-service-no-bus");
  QProcessEnvironment env = process.processEnvironment();
  home.applyTo(env);
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start();
  ASSERT_TRUE(process.waitForFinished(kChildWaitMs)) << "the key lookup hung without a bus";
  const std::string output = process.readAll().toStdString();
  EXPECT_EQ(process.exitCode(), kOk) << output;
  std::cout << "without a session bus: " << output;
}

}  // namespace
}  // namespace quorl
