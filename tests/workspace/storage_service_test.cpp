// Workspace storage on a real temporary directory: fallbacks, backups, damaged files set aside,
// the debounce, flush, and a writer killed in the middle of saves.
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

#include "fixtures/child_process.h"
#include "services/storage_service.h"

namespace quorl {
namespace {

// Points the application-support directory at a fresh temporary directory.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_home.isValid());
    qputenv("XDG_DATA_HOME", _home.path().toUtf8());
    _dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(_dir.startsWith(_home.path())) << _dir.toStdString();
  }

  QString path(const QString& name) const { return QDir(_dir).filePath(name); }
  void write(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(_dir);
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const QString& name) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QStringList broken() const {
    return QDir(_dir).entryList({"*.broken-*"}, QDir::Files, QDir::Name);
  }

  QTemporaryDir _home;
  QString _dir;
};

TEST_F(StorageTest, FirstRunCreatesDirectoryAndWritesWithoutBackup) {
  ASSERT_FALSE(QDir(_dir).exists());
  StorageService storage;
  EXPECT_EQ(QCoro::waitFor(storage.load()), Json::object());
  EXPECT_TRUE(QDir(_dir).exists());

  QCoro::waitFor(storage.save(Json{{"version", 1}, {"themeMode", "тёмная"}}));
  EXPECT_EQ(read("workspace.json"), QByteArray("{\n  \"version\": 1,\n  \"themeMode\": \"тёмная\"\n}\n"));
  EXPECT_FALSE(QFile::exists(path("workspace.bak.json")));
  EXPECT_FALSE(QFile::exists(path("workspace.json.tmp")));
}

TEST_F(StorageTest, EverySaveKeepsThePreviousContentAsBackup) {
  StorageService storage;
  QCoro::waitFor(storage.save(Json{{"n", 1}}));
  const QByteArray first = read("workspace.json");
  QCoro::waitFor(storage.save(Json{{"n", 2}}));
  EXPECT_EQ(read("workspace.bak.json"), first);
  QCoro::waitFor(storage.save(Json{{"n", 3}}));
  EXPECT_EQ(Json::parse(read("workspace.bak.json").toStdString()), (Json{{"n", 2}}));
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 3}}));
}

TEST_F(StorageTest, DamagedMainFileFallsBackToBackup) {
  struct Case {
    const char* name;
    QByteArray main;
    bool setAside;  // parsed but not an object, or not JSON at all
  };
  const Case cases[] = {
      {"empty array", "[]", true},
      {"truncated", "{\"version\": 1, \"sessions\": [", true},
      {"number", "42", true},
      {"blank", "  \n\t\n", false},
      {"not UTF-8", "{\"title\": \"\xff\xfe\"}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(_dir).removeRecursively();
    write("workspace.json", c.main);
    write("workspace.bak.json", "{\"from\": \"backup\"}");

    StorageService storage;
    EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"from", "backup"}}));
    EXPECT_EQ(QFile::exists(path("workspace.json")), !c.setAside);
    ASSERT_EQ(broken().size(), c.setAside ? 1 : 0);
    if (c.setAside) {
      EXPECT_TRUE(broken().first().startsWith("workspace.json.broken-")) << broken().first().toStdString();
      EXPECT_EQ(read(broken().first()), c.main);  // set aside whole, never rewritten
    } else {
      // Left in place; the next save turns it into the backup.
      QCoro::waitFor(storage.save(Json{{"n", 1}}));
      EXPECT_EQ(read("workspace.bak.json"), c.main);
      EXPECT_EQ(broken().size(), 0);
    }
  }
}

TEST_F(StorageTest, BothFilesUnparsableAreSetAsideAndLoadYieldsEmpty) {
  write("workspace.json", "{oops");
  write("workspace.bak.json", "[1, 2]");
  StorageService storage;
  EXPECT_EQ(QCoro::waitFor(storage.load()), Json::object());
  const QStringList names = broken();
  ASSERT_EQ(names.size(), 2);
  EXPECT_TRUE(names[0].startsWith("workspace.bak.json.broken-"));
  EXPECT_TRUE(names[1].startsWith("workspace.json.broken-"));
  // The stamp is the local date and time cut to the second: 2025-01-31T09-15-42.
  EXPECT_TRUE(QRegularExpression("^workspace\\.json\\.broken-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d$")
                  .match(names[1])
                  .hasMatch())
      << names[1].toStdString();
}

TEST_F(StorageTest, SecondFailureInTheSameSecondKeepsTheFirstSetAsideFile) {
  write("workspace.json", "[1]");
  StorageService storage;
  QCoro::waitFor(storage.load());
  write("workspace.json", "[2]");
  QCoro::waitFor(storage.load());
  const QStringList names = broken();
  ASSERT_EQ(names.size(), 2);
  QSet<QByteArray> contents{read(names[0]), read(names[1])};
  EXPECT_EQ(contents, (QSet<QByteArray>{"[1]", "[2]"}));
}

TEST_F(StorageTest, DebouncedSavesWriteOnceTheLastDocument) {
  StorageService storage;
  QCoro::waitFor(storage.load());
  for (int n = 1; n <= 3; ++n) {
    storage.saveDebounced(Json{{"n", n}});
    if (n < 3) QTest::qWait(200);
  }
  EXPECT_FALSE(QFile::exists(path("workspace.json")));  // 200 ms after the third call
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("workspace.json")); }, 3000));
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 3}}));
  // A second write would have left the first document as a backup.
  QTest::qWait(100);
  EXPECT_FALSE(QFile::exists(path("workspace.bak.json")));
}

TEST_F(StorageTest, FlushWritesThePendingSaveAtOnceAndCancelsTheTimer) {
  StorageService storage;
  QCoro::waitFor(storage.flush());  // nothing pending: nothing written
  EXPECT_FALSE(QFile::exists(path("workspace.json")));

  storage.saveDebounced(Json{{"n", 1}});
  EXPECT_TRUE(storage.hasPendingSave());
  QCoro::waitFor(storage.flush());
  EXPECT_FALSE(storage.hasPendingSave());
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 1}}));
  QTest::qWait(StorageService::kDebounceMs + 200);
  EXPECT_FALSE(QFile::exists(path("workspace.bak.json")));  // the timer did not save again
}

// Child: saves documents n, n+1, … as fast as it can until killed. Each document is large enough
// that a save takes a while, so that kills land in every step of it.
const test::ChildRegistration kSaverChild("storage-saver", [](const QStringList&) {
  StorageService storage;
  Json doc = QCoro::waitFor(storage.load());
  int n = doc.value("n", 0);
  for (;;) {
    ++n;
    QCoro::waitFor(storage.save(Json{{"n", n}, {"pad", std::string(256 * 1024, static_cast<char>('a' + n % 26))}}));
    std::printf("saved %d\n", n);
    std::fflush(stdout);
  }
  return 0;
});

TEST_F(StorageTest, KilledMidSaveLeavesAWholeDocument) {
  int lastSeen = 0;
  for (int round = 0; round < 15; ++round) {
    QProcess child;
    test::prepareChild(child, "storage-saver");
    child.start();
    ASSERT_TRUE(child.waitForStarted());
    // Once the child has saved at least once, kill it at a random moment of its next saves.
    ASSERT_TRUE(child.waitForReadyRead(30000)) << "the saving child never reported a save";
    QTest::qWait(QRandomGenerator::global()->bounded(40));
    child.kill();
    child.waitForFinished();

    const QByteArray text = read("workspace.json");
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "round " << round << ": workspace.json does not parse";
    const int n = doc.at("n").get<int>();
    EXPECT_GE(n, lastSeen) << "round " << round << ": went back to an older document";
    EXPECT_EQ(doc.at("pad").get<std::string>(), std::string(256 * 1024, static_cast<char>('a' + n % 26)));
    lastSeen = n;
  }
}

}  // namespace
}  // namespace quorl
