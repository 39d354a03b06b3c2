// The trusted host keys file: its format (as the earlier Qt writer made it), damaged and
// unreadable files that are errors rather than empty stores, writers in two stores and two
// processes that keep each other's keys, and a file that cannot be written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures/child_process.h"
#include "services/known_hosts.h"

namespace quorl {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// As the earlier QJsonDocument writer left it: keys sorted, four spaces.
const QByteArray kQtWritten = R"({
    "hosts": [
        {
            "fingerprint": "SHA256:one",
            "host": "gw",
            "keyType": "ssh-ed25519",
            "port": 22
        },
        {
            "fingerprint": "SHA256:two",
            "host": "10.0.0.5",
            "keyType": "ssh-rsa",
            "port": 2222
        }
    ]
}
)";

TEST(KnownHostsFile, ReadsTheEarlierFormatAndWritesItBackPrivate) {
  const ParsedKnownHosts parsed = KnownHosts::parse(kQtWritten.toStdString());
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const std::vector<TrustedHostKey> expected{{"gw", 22, "ssh-ed25519", "SHA256:one"},
                                             {"10.0.0.5", 2222, "ssh-rsa", "SHA256:two"}};
  EXPECT_EQ(parsed.entries, expected);
  EXPECT_EQ(KnownHosts::parse(KnownHosts::serialize(expected)).entries, expected);
  // A second entry for a gateway (host without case) is ignored, an empty store is valid.
  EXPECT_EQ(KnownHosts::parse(R"({"hosts":[{"host":"GW","port":22,"keyType":"","fingerprint":"a"},
                                           {"host":"gw","port":22,"keyType":"","fingerprint":"b"}]})")
                .entries,
            (std::vector<TrustedHostKey>{{"GW", 22, "", "a"}}));
  EXPECT_TRUE(KnownHosts::parse(R"({"hosts": []})").ok());

  QTemporaryDir dir;
  const QString path = dir.filePath("known_hosts.json");
  writeFile(path, kQtWritten);
  ::umask(022);
  KnownHosts store(path);
  ASSERT_FALSE(store.error());
  ASSERT_TRUE(store.trust({"new", 22, "ssh-ed25519", "SHA256:three"}));
  EXPECT_EQ(KnownHosts(path).entries().size(), 3u);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp*"}, QDir::Files), QStringList());
}

TEST(KnownHostsFile, DamagedOrUnreadableFileIsAnErrorAndIsNeverOverwritten) {
  const QByteArray damaged[] = {
      "",
      "{not json",
      "[1,2]",
      "{}",
      R"({"hosts": {}})",
      R"({"hosts": [7]})",
      R"({"hosts": [{"host": "gw", "port": "22", "keyType": "ssh-rsa", "fingerprint": "x"}]})",
      R"({"hosts": [{"host": "gw", "port": 0, "keyType": "ssh-rsa", "fingerprint": "x"}]})",
      R"({"hosts": [{"host": "gw", "port": 4294967318, "keyType": "ssh-rsa", "fingerprint": "x"}]})",
      R"({"hosts": [{"host": "", "port": 22, "keyType": "ssh-rsa", "fingerprint": "x"}]})",
      R"({"hosts": [{"host": "gw", "port": 22, "keyType": "ssh-rsa"}]})",
      "{\"hosts\": [{\"host\": \"g\xffw\", \"port\": 22, \"keyType\": \"ssh-rsa\", \"fingerprint\": \"x\"}]}",
      kQtWritten.left(kQtWritten.size() / 2),
      R"({"hosts": [{"host": "gw", "port": 22, "keyType": "ssh-rsa", "fingerprint": "x", "n": 1e400}]})",
      // Past the reader's limits, beside a usable entry: nesting 200 deep, a fingerprint over 16 MiB.
      R"({"hosts": [{"host": "gw", "port": 22, "keyType": "ssh-rsa", "fingerprint": "x", "n": )" +
          QByteArray(200, '[') + QByteArray(200, ']') + "}]}",
      R"({"hosts": [{"host": "gw", "port": 22, "keyType": "ssh-rsa", "fingerprint": ")" +
          QByteArray(16 * 1024 * 1024 + 1, 'f') + "\"}]}",
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("known_hosts.json");
  const TrustedHostKey shown{"gw", 22, "ssh-ed25519", "SHA256:new"};
  const QString message = QStringLiteral("Файл доверенных ключей повреждён: ") + path;
  for (const QByteArray& text : damaged) {
    SCOPED_TRACE(text.left(120).toStdString());
    EXPECT_FALSE(KnownHosts::parse(text.toStdString()).ok());
    writeFile(path, text);
    KnownHosts store(path);
    EXPECT_EQ(store.error(), message);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(store.trust(shown));
    const HostKeyCheck check = KnownHosts::check(path, shown);
    EXPECT_EQ(check.outcome, HostKeyCheck::Outcome::failed);
    EXPECT_EQ(check.error, message);
    EXPECT_TRUE(readFile(path) == text);
  }

  // A directory where the file should be: it cannot be read, which is no empty store either.
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkpath(path));
  const HostKeyCheck check = KnownHosts::check(path, shown);
  EXPECT_EQ(check.outcome, HostKeyCheck::Outcome::failed);
  EXPECT_TRUE(check.error.startsWith(QStringLiteral("Не удалось прочитать файл доверенных ключей ") + path))
      << check.error.toStdString();
}

TEST(KnownHostsFile, ChecksTrustTheFirstKeyAndRefuseAnother) {
  QTemporaryDir dir;
  const QString path = dir.filePath("known_hosts.json");
  const TrustedHostKey first{"gw", 22, "ssh-ed25519", "SHA256:first"};
  EXPECT_EQ(KnownHosts::check(path, first).outcome, HostKeyCheck::Outcome::newlyTrusted);
  EXPECT_EQ(KnownHosts::check(path, first).outcome, HostKeyCheck::Outcome::known);
  const HostKeyCheck other = KnownHosts::check(path, {"GW", 22, "ssh-ed25519", "SHA256:other"});
  EXPECT_EQ(other.outcome, HostKeyCheck::Outcome::mismatch);
  EXPECT_EQ(other.trusted, first);
  EXPECT_EQ(KnownHosts(path).entries(), std::vector<TrustedHostKey>{first});
}

TEST(KnownHostsFile, TwoStoresKeepEachOthersKeys) {
  QTemporaryDir dir;
  const QString path = dir.filePath("known_hosts.json");
  // Both read the file before either writes, as the window and the quorl command would.
  KnownHosts window(path);
  KnownHosts command(path);
  ASSERT_TRUE(window.trust({"gw1", 22, "ssh-ed25519", "SHA256:one"}));
  ASSERT_TRUE(command.trust({"gw2", 22, "ssh-ed25519", "SHA256:two"}));
  EXPECT_TRUE(command.find("gw1", 22));  // merged into the store that wrote last
  ASSERT_TRUE(window.forget("gw2", 22));  // the window never read gw2, yet forgets it
  EXPECT_EQ(KnownHosts(path).entries(),
            (std::vector<TrustedHostKey>{{"gw1", 22, "ssh-ed25519", "SHA256:one"}}));
}

// Child: trusts args[1] keys "<args[0]>-<i>" in the file args[2], one write each.
const test::ChildRegistration kTrustingChild("known-hosts-writer", [](const QStringList& args) {
  KnownHosts store(args.value(2));
  for (int i = 0; i < args.value(1).toInt(); ++i) {
    if (!store.trust({args.value(0) + "-" + QString::number(i), 22, "ssh-ed25519", "SHA256:x"})) return 1;
  }
  return 0;
});

TEST(KnownHostsFile, TwoProcessesWritingAtOnceLoseNoKey) {
  QTemporaryDir dir;
  const QString path = dir.filePath("known_hosts.json");
  constexpr int kKeysEach = 40;
  QProcess a;
  QProcess b;
  test::prepareChild(a, "known-hosts-writer", {"a", QString::number(kKeysEach), path});
  test::prepareChild(b, "known-hosts-writer", {"b", QString::number(kKeysEach), path});
  a.start();
  b.start();
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0);
  EXPECT_EQ(b.exitCode(), 0);
  KnownHosts store(path);
  ASSERT_FALSE(store.error());
  EXPECT_EQ(store.entries().size(), std::size_t(2 * kKeysEach));
}

TEST(KnownHostsFile, AKeyThatCannotBeStoredIsRefused) {
  QTemporaryDir dir;
  // The data directory cannot be made: a file stands where it should be. (Tests run as root,
  // for whom no permission bit makes a directory unwritable.)
  writeFile(dir.filePath("data"), "not a directory");
  const QString path = dir.filePath("data/known_hosts.json");
  KnownHosts store(path);
  EXPECT_FALSE(store.error());  // nothing to read yet is fine
  EXPECT_FALSE(store.trust({"gw", 22, "ssh-ed25519", "SHA256:one"}));
  ASSERT_TRUE(store.error());
  EXPECT_TRUE(store.error()->startsWith(QStringLiteral("Не удалось сохранить доверенный ключ в ") + path))
      << store.error()->toStdString();
  const HostKeyCheck check = KnownHosts::check(path, {"gw", 22, "ssh-ed25519", "SHA256:one"});
  EXPECT_EQ(check.outcome, HostKeyCheck::Outcome::failed);
  EXPECT_TRUE(check.error.startsWith(QStringLiteral("Не удалось сохранить доверенный ключ в "))) << check.error.toStdString();
}

}  // namespace
}  // namespace quorl
