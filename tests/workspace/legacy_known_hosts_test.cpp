// Trusted keys kept by an older `quorl` under "quorl/known_hosts.json" are copied once into the
// shared data folder, privately; an existing new file always wins; both programs do it at start.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

#include "services/known_hosts.h"
#include "services/legacy_known_hosts.h"

namespace quorl {
namespace {

using Outcome = LegacyKnownHostsAdoption::Outcome;

const QByteArray kLegacyText =
    R"({"hosts":[{"host":"gw.example","port":22,"keyType":"ssh-ed25519","fingerprint":"SHA256:legacy"}]})";
const QByteArray kCurrentText =
    R"({"hosts":[{"host":"gw.example","port":22,"keyType":"ssh-ed25519","fingerprint":"SHA256:current"}]})";

bool writeFile(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return int(info.st_mode & 0777);
}

struct AdoptionCase {
  const char* name;
  std::optional<QByteArray> legacy;   // the old file, or none
  std::optional<QByteArray> current;  // the new file, or none
  Outcome outcome;
  std::optional<QByteArray> after;    // the new file afterwards
};

TEST(LegacyKnownHostsTest, CopiesTheOldFileOnlyWhenTheNewOneIsMissing) {
  const AdoptionCase cases[] = {
      {"only the old file", kLegacyText, std::nullopt, Outcome::copied, kLegacyText},
      {"both files", kLegacyText, kCurrentText, Outcome::nothingToDo, kCurrentText},
      {"only the new file", std::nullopt, kCurrentText, Outcome::nothingToDo, kCurrentText},
      {"neither file", std::nullopt, std::nullopt, Outcome::nothingToDo, std::nullopt},
      // Copied as it is: a damaged file must refuse tunnels, never read as an empty store.
      {"damaged old file", QByteArray("{not json"), std::nullopt, Outcome::copied, QByteArray("{not json")},
  };
  for (const AdoptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir home;
    const QString legacy = home.filePath("quorl/known_hosts.json");
    const QString current = home.filePath("quorl-terminal/known_hosts.json");  // folder made on demand
    if (c.legacy) {
      ASSERT_TRUE(writeFile(legacy, *c.legacy));
      ASSERT_EQ(::chmod(QFile::encodeName(legacy).constData(), 0644), 0);
    }
    if (c.current) {
      ASSERT_TRUE(writeFile(current, *c.current));
    }

    const LegacyKnownHostsAdoption result = adoptLegacyKnownHosts(legacy, current);

    EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
    EXPECT_EQ(readFile(current), c.after);
    if (c.outcome == Outcome::copied) {
      EXPECT_EQ(modeOf(current), 0600);
    }
    EXPECT_EQ(readFile(legacy), c.legacy) << "the old file is left as it was";
  }
}

TEST(LegacyKnownHostsTest, AnUnreadableOldFileFailsAndWritesNothing) {
  QTemporaryDir home;
  const QString legacy = home.filePath("quorl/known_hosts.json");
  const QString current = home.filePath("quorl-terminal/known_hosts.json");
  ASSERT_TRUE(QDir().mkpath(legacy));  // a folder where the file should be
  const LegacyKnownHostsAdoption result = adoptLegacyKnownHosts(legacy, current);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_FALSE(result.error.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(current));
}

// The command does it at start, whatever it is asked: keys trusted before are trusted after.
TEST(LegacyKnownHostsTest, TheCommandAdoptsTheOldFileAtStart) {
  QTemporaryDir home;
  ASSERT_TRUE(writeFile(home.filePath("quorl/known_hosts.json"), kLegacyText));
  QProcess cli;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", home.path());
  cli.setProcessEnvironment(env);
  cli.start(QUORL_CLI_PATH, {"help"});
  ASSERT_TRUE(cli.waitForFinished(30000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

  const QString current = home.filePath("quorl-terminal/known_hosts.json");
  EXPECT_EQ(readFile(current), kLegacyText);
  const KnownHosts store(current);
  ASSERT_FALSE(store.error()) << store.error()->toStdString();
  const auto key = store.find("gw.example", 22);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->fingerprint, "SHA256:legacy");
}

}  // namespace
}  // namespace quorl
