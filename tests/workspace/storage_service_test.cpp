// Workspace storage on a real temporary directory: fallbacks, backups, files with no document
// set aside, private files, the write lock, the debounce, flush, and a writer killed at random
// moments of its saves.
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <sys/stat.h>

#include "fixtures/child_process.h"
#include "fixtures/small_disk.h"
#include "services/data_dir_lock.h"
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
    return QDir(_dir).entryList({"*.broken-*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }
  QStringList temporaries() const {
    return QDir(_dir).entryList({"*.tmp*"}, QDir::Files, QDir::Name);
  }
  int mode(const QString& name) const {
    struct stat info {};
    return ::stat(QFile::encodeName(path(name)).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
  }
  // Puts `content` in place of `name`; "<directory>" puts a directory there, which no read gets
  // through (the test runs as root, for whom no permission bit makes a file unreadable).
  void plant(const QString& name, const QByteArray& content) {
    if (content == "<directory>") {
      ASSERT_TRUE(QDir().mkpath(path(name)));
    } else {
      write(name, content);
    }
  }

  QTemporaryDir _home;
  QString _dir;
};

TEST_F(StorageTest, FirstRunCreatesDirectoryAndWritesWithoutBackup) {
  ASSERT_FALSE(QDir(_dir).exists());
  StorageService storage;
  EXPECT_EQ(QCoro::waitFor(storage.load()), Json::object());
  EXPECT_TRUE(QDir(_dir).exists());

  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"version", 1}, {"themeMode", "тёмная"}})));
  EXPECT_EQ(read("workspace.json"), QByteArray("{\n  \"version\": 1,\n  \"themeMode\": \"тёмная\"\n}\n"));
  EXPECT_FALSE(QFile::exists(path("workspace.bak.json")));
  EXPECT_EQ(temporaries(), QStringList());
}

TEST_F(StorageTest, EverySaveKeepsThePreviousContentAsBackup) {
  StorageService storage;
  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 1}})));
  const QByteArray first = read("workspace.json");
  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 2}})));
  EXPECT_EQ(read("workspace.bak.json"), first);
  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 3}})));
  EXPECT_EQ(Json::parse(read("workspace.bak.json").toStdString()), (Json{{"n", 2}}));
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 3}}));
}

// What a main file can hold that is no document: each is set aside, whole, and never reaches
// the backup.
const QByteArray kNoDocument[] = {
    "[]",                                  // parsed, but not an object
    "{\"version\": 1, \"sessions\": [",      // truncated
    "42",                                  //
    "  \n\t\n",                            // blank
    "{\"title\": \"\xff\xfe\"}",              // not UTF-8
    "<directory>",                         // cannot be read
    "{\"version\": 1, \"x\": 1e400}",          // a number past a double
    // Past the reader's limits: nested 100,000 deep (200 KB; walking it would overflow the
    // stack), and a title one byte over 16 MiB.
    "{\"sessions\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
    "{\"sessions\": [{\"title\": \"" + QByteArray(16 * 1024 * 1024 + 1, 'x') + "\"}]}",
};

TEST_F(StorageTest, MainFileWithNoDocumentIsSetAsideAndLoadFallsBackToBackup) {
  for (const QByteArray& main : kNoDocument) {
    SCOPED_TRACE(main.left(80).toStdString());
    QDir(_dir).removeRecursively();
    plant("workspace.json", main);
    write("workspace.bak.json", "{\"from\": \"backup\"}");

    StorageService storage;
    EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"from", "backup"}}));
    EXPECT_FALSE(QFileInfo::exists(path("workspace.json")));
    ASSERT_EQ(broken().size(), 1);
    EXPECT_TRUE(broken().first().startsWith("workspace.json.broken-")) << broken().first().toStdString();
    if (main != "<directory>") {
      EXPECT_TRUE(read(broken().first()) == main);  // set aside whole, never rewritten
    }

    // The good backup survives the next save: there was no main document to back up.
    EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 1}})));
    EXPECT_EQ(read("workspace.bak.json"), QByteArray("{\"from\": \"backup\"}"));
    EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 1}}));
  }
}

TEST_F(StorageTest, SaveSetsAsideAMainFileThatLostItsDocumentInsteadOfBackingItUp) {
  // The main file goes bad after the load (another program, a disk fault): the save that
  // follows must neither copy it over the good backup nor overwrite it.
  for (const QByteArray& main : kNoDocument) {
    SCOPED_TRACE(main.left(80).toStdString());
    QDir(_dir).removeRecursively();
    StorageService storage;
    QCoro::waitFor(storage.load());
    EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 1}})));
    EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 2}})));
    const QByteArray goodBackup = read("workspace.bak.json");
    ASSERT_EQ(Json::parse(goodBackup.toStdString()), (Json{{"n", 1}}));

    QFile::remove(path("workspace.json"));
    plant("workspace.json", main);
    EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 3}})));
    EXPECT_EQ(read("workspace.bak.json"), goodBackup);
    ASSERT_EQ(broken().size(), 1);
    if (main != "<directory>") {
      EXPECT_TRUE(read(broken().first()) == main);
    }
    EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 3}}));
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

TEST_F(StorageTest, EveryFileItWritesIsPrivate) {
  ::umask(022);  // the usual mask, under which a plain create makes 0644
  StorageService storage;
  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"secret", "sealed"}})));
  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"secret", "sealed again"}})));
  QCoro::waitFor(storage.load());
  storage.keepCopy();
  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 3}})));  // after the copy: saves run in order
  EXPECT_EQ(mode("workspace.json"), 0600);
  EXPECT_EQ(mode("workspace.bak.json"), 0600);
  ASSERT_EQ(broken().size(), 1);
  EXPECT_EQ(mode(broken().first()), 0600);
  EXPECT_EQ(mode("write.lock"), 0600);

  // A set-aside file stays private: ours keeps 0600, one an older build left open is closed.
  for (const QString& name : {QStringLiteral("workspace.json"), QStringLiteral("workspace.bak.json")}) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));  // keeps the file's mode
    file.write("[1]");
  }
  QFile::setPermissions(path("workspace.bak.json"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  QDir(_dir).remove(broken().first());
  EXPECT_EQ(QCoro::waitFor(storage.load()), Json::object());
  ASSERT_EQ(broken().size(), 2);
  EXPECT_EQ(mode(broken()[0]), 0600);
  EXPECT_EQ(mode(broken()[1]), 0600);
}

TEST_F(StorageTest, LeftoverTemporaryFilesAreNeverReadAndAreCleanedUp) {
  // Complete documents in the temporary files of writers that died before their rename.
  write("workspace.json.tmp-4242-00000000deadbeef", "{\"n\": 99}\n");
  write("workspace.bak.json.tmp-4242-00000000cafe0000", "{\"n\": 98}\n");
  write("workspace.json.tmp", "{\"n\": 97}\n");
  StorageService storage;
  EXPECT_EQ(QCoro::waitFor(storage.load()), Json::object());
  EXPECT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 1}})));
  EXPECT_EQ(temporaries(), QStringList());
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 1}}));
}

// A save the disk refuses is never taken for made: it says why, keeps the document, and goes on
// trying until the disk takes it, which clears the problem.
TEST_F(StorageTest, AFailedSaveIsReportedAndRetriedUntilTheDiskTakesIt) {
  const struct {
    const char* what;
    std::function<bool(test::SmallDisk&)> spoil;
    std::function<bool(test::SmallDisk&)> mend;
    const char* reason;
  } cases[] = {
      {"read-only folder", [](test::SmallDisk& d) { return d.makeReadOnly(); },
       [](test::SmallDisk& d) { return d.makeWritable(); }, "диск доступен только для чтения"},
      {"full disk", [](test::SmallDisk& d) { return d.fill(); },
       [](test::SmallDisk& d) { d.unfill(); return true; }, "на диске нет места"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::SmallDisk disk(_dir);
    ASSERT_EQ(disk.error(), QString());
    StorageService storage;
    QCoro::waitFor(storage.load());
    ASSERT_TRUE(QCoro::waitFor(storage.save(Json{{"n", 1}})));
    EXPECT_EQ(storage.saveProblem(), QString());
    QSignalSpy problems(&storage, &StorageService::saveProblemChanged);

    ASSERT_TRUE(c.spoil(disk));
    const Json second = {{"n", 2}, {"pad", std::string(8 * 1024, 'p')}};
    EXPECT_FALSE(QCoro::waitFor(storage.save(second)));
    EXPECT_EQ(storage.saveProblem(), QString::fromUtf8(c.reason));
    EXPECT_EQ(problems.count(), 1);
    EXPECT_TRUE(storage.retryPending());
    EXPECT_EQ(Json::parse(read("workspace.json").toStdString()), (Json{{"n", 1}}));  // the last good save stays
    // The retries fail the same way without saying it again, and a flush does not claim success.
    EXPECT_FALSE(QCoro::waitFor(storage.flush()));
    QTest::qWait(StorageService::kRetryFirstMs + 300);
    EXPECT_EQ(problems.count(), 1);
    EXPECT_EQ(Json::parse(read("workspace.json").toStdString()), (Json{{"n", 1}}));

    ASSERT_TRUE(c.mend(disk));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storage.saveProblem().isEmpty(); }, 4 * StorageService::kRetryFirstMs + 2000));
    EXPECT_EQ(problems.count(), 2);
    EXPECT_FALSE(storage.retryPending());
    EXPECT_EQ(Json::parse(read("workspace.json").toStdString()), second);
    EXPECT_TRUE(QCoro::waitFor(storage.flush()));
  }
}

// A newer document replaces the one that failed: no retry writes the older one after it.
TEST_F(StorageTest, ARetryNeverWritesAnOlderDocumentOverANewerOne) {
  test::SmallDisk disk(_dir);
  ASSERT_EQ(disk.error(), QString());
  StorageService storage;
  QCoro::waitFor(storage.load());
  ASSERT_TRUE(disk.makeReadOnly());
  EXPECT_FALSE(QCoro::waitFor(storage.save(Json{{"n", 1}})));
  storage.saveDebounced(Json{{"n", 2}});
  EXPECT_FALSE(storage.retryPending());  // the delayed save is due first
  ASSERT_TRUE(disk.makeWritable());
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("workspace.json")); }, 3000));
  QTest::qWait(2 * StorageService::kRetryFirstMs);
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 2}}));
  EXPECT_FALSE(QFile::exists(path("workspace.bak.json")));  // written once
  EXPECT_EQ(storage.saveProblem(), QString());

  // A flush while a newer save is under way waits for it rather than trying the older again.
  ASSERT_TRUE(disk.makeReadOnly());
  EXPECT_FALSE(QCoro::waitFor(storage.save(Json{{"n", 3}})));
  ASSERT_TRUE(disk.makeWritable());
  QCoro::Task<bool> newer = storage.save(Json{{"n", 4}});
  EXPECT_TRUE(QCoro::waitFor(storage.flush()));
  EXPECT_TRUE(QCoro::waitFor(std::move(newer)));
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 4}}));
}

QCoro::Task<> saveAndMark(StorageService* storage, Json document, bool* done) {
  co_await storage->save(std::move(document));
  *done = true;
}

TEST_F(StorageTest, SavesWaitWhileAnotherWriterHoldsTheLock) {
  StorageService storage;
  QCoro::waitFor(storage.load());  // makes the directory
  // A lock of its own open file, as another process (a second window, the quorl command) holds it.
  auto other = std::make_unique<DataDirLock>(_dir);
  ASSERT_TRUE(other->held()) << other->error().toStdString();
  bool done = false;
  QCoro::Task<> saving = saveAndMark(&storage, Json{{"n", 1}}, &done);
  QTest::qWait(500);
  EXPECT_FALSE(done);
  EXPECT_FALSE(QFileInfo::exists(path("workspace.json")));
  other.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
  EXPECT_EQ(QCoro::waitFor(storage.load()), (Json{{"n", 1}}));
}

// The document of save number `n`, checkable as a whole.
Json numbered(int n) {
  return Json{{"n", n}, {"pad", std::string(64 * 1024, static_cast<char>('a' + n % 26))}};
}

// Child: saves documents n, n+1, … until killed, and reports each one on stdout, with how long
// it took in milliseconds, once its save has completed (written, fsync'ed, renamed) and said so.
const test::ChildRegistration kSaverChild("storage-saver", [](const QStringList&) {
  StorageService storage;
  Json doc = QCoro::waitFor(storage.load());
  int n = doc.value("n", 0);
  for (;;) {
    ++n;
    QElapsedTimer took;
    took.start();
    if (!QCoro::waitFor(storage.save(numbered(n)))) {
      std::printf("failed %d: %s\n", n, storage.saveProblem().toStdString().c_str());
      std::fflush(stdout);
      --n;  // the same document again
      continue;
    }
    std::printf("saved %d %lld\n", n, static_cast<long long>(took.elapsed()));
    std::fflush(stdout);
  }
  return 0;
});

// The highest save a child reported in whole lines of `output`, and how long the first took.
struct Acknowledged {
  int last = 0;
  int firstSaveMs = 0;
};
Acknowledged acknowledgedIn(const QByteArray& output, int previous) {
  Acknowledged seen{previous, 0};
  const QList<QByteArray> lines = output.split('\n');
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {  // the last piece has no line break yet
    const QList<QByteArray> words = lines[i].split(' ');
    if (words.size() != 3 || words[0] != "saved") continue;
    seen.last = std::max(seen.last, words[1].toInt());
    if (seen.firstSaveMs == 0) seen.firstSaveMs = std::max(1, words[2].toInt());
  }
  return seen;
}

// Kill cycles of the crash test: 20 in the test suite, QUORL_SOAK_CYCLES for a long run.
int killCycles() {
  bool ok = false;
  const int cycles = qEnvironmentVariableIntValue("QUORL_SOAK_CYCLES", &ok);
  return ok && cycles > 0 ? cycles : 20;
}

TEST_F(StorageTest, KilledAtRandomMomentsKeepsTheLastAcknowledgedSave) {
  const int cycles = killCycles();
  int acknowledged = 0;
  int cycle = 0;
  for (; cycle < cycles && !HasFailure(); ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    QProcess child;
    test::prepareChild(child, "storage-saver");
    child.start();
    ASSERT_TRUE(child.waitForStarted());
    // Once the child has made a save durable, kill it at a random moment of its next two saves,
    // so that kills land in every step of a save (encoding, backup, main file, renames, fsyncs).
    QByteArray output;
    while (acknowledgedIn(output, 0).last == 0) {
      ASSERT_TRUE(child.waitForReadyRead(60000)) << "the saving child never reported a save";
      output += child.readAllStandardOutput();
    }
    const int saveMs = acknowledgedIn(output, 0).firstSaveMs;
    QThread::usleep(QRandomGenerator::global()->bounded(2 * saveMs * 1000));
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    output += child.readAllStandardOutput();
    acknowledged = acknowledgedIn(output, acknowledged).last;

    const Json main = Json::parse(read("workspace.json").toStdString(), nullptr, false);
    ASSERT_TRUE(main.is_object()) << "workspace.json does not parse";
    const int n = main.at("n").get<int>();
    ASSERT_GE(n, acknowledged) << "a save reported as made is lost";
    EXPECT_EQ(main, numbered(n));
    // Every save after the first leaves a backup, and it is always a whole earlier document.
    if (acknowledged >= 2) {
      const Json backup = Json::parse(read("workspace.bak.json").toStdString(), nullptr, false);
      ASSERT_TRUE(backup.is_object()) << "workspace.bak.json does not parse";
      const int b = backup.at("n").get<int>();
      EXPECT_TRUE(b == n || b == n - 1) << "backup " << b << ", main " << n;
      EXPECT_EQ(backup, numbered(b));
    }
    // What the killed child left half-written is never taken for the document.
    StorageService storage;
    EXPECT_EQ(QCoro::waitFor(storage.load()).value("n", 0), n);
    EXPECT_EQ(broken(), QStringList());
    EXPECT_LE(temporaries().size(), 2);  // the next save removes what a killed one left
  }
  std::printf("soak: %d kill cycles, last acknowledged save %d, result: %s\n", cycle, acknowledged,
              HasFailure() ? "FAILED" : "ok");
}

}  // namespace
}  // namespace quorl
