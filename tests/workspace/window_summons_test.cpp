// A second start asks the running window to come forward over a local socket in the user's
// runtime folder: only the user may open it, each data directory has its own, a socket left by
// a window that died is taken over, and nobody listening answers "no" at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "fixtures/child_process.h"
#include "services/window_summons.h"

namespace quorl {
namespace {

// Child: asks the window on args[0] to come forward with token args[1]; prints the answer.
const test::ChildRegistration kSummonChild("window-summon", [](const QStringList& args) {
  const bool answered = WindowSummons::summon(args.value(0), args.value(1).toUtf8());
  std::printf("%s\n", answered ? "answered" : "no answer");
  return answered ? 0 : 1;
});

struct RuntimeFolder {
  RuntimeFolder() {
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
  }
  ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", previous); }
  QTemporaryDir dir;
  QByteArray previous;
};

// Runs the summoning child while this process goes on answering.
QString summonFromChild(const QString& dataDir, const QString& token) {
  QProcess child;
  test::prepareChild(child, "window-summon", {dataDir, token});
  child.start();
  EXPECT_TRUE(child.waitForStarted());
  EXPECT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 30000));
  return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

TEST(WindowSummonsTest, ASecondStartReachesTheWindowOfItsDataDirectoryOnly) {
  RuntimeFolder runtime;
  QTemporaryDir data;
  const QString mine = data.filePath("mine");
  const QString other = data.filePath("other");
  ASSERT_NE(WindowSummons::socketPath(mine), WindowSummons::socketPath(other));
  ASSERT_TRUE(WindowSummons::socketPath(mine).startsWith(runtime.dir.path()));

  // A socket file left behind by a window that died.
  QFile stale(WindowSummons::socketPath(mine));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();

  WindowSummons summons;
  std::vector<QByteArray> tokens;
  QObject::connect(&summons, &WindowSummons::summoned, [&](const QByteArray& token) { tokens.push_back(token); });
  ASSERT_TRUE(summons.listen(mine));
  EXPECT_EQ(summons.listeningPath(), WindowSummons::socketPath(mine));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(summons.listeningPath()).constData(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << (info.st_mode & 0777);

  EXPECT_EQ(summonFromChild(mine, "token-1"), "answered");
  EXPECT_EQ(summonFromChild(mine, ""), "answered");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], "token-1");
  EXPECT_EQ(tokens[1], "");

  // Another data directory has no window: the answer is no, at once.
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(summonFromChild(other, ""), "no answer");
  EXPECT_LT(clock.elapsed(), WindowSummons::kAnswerTimeoutMs);
  EXPECT_EQ(tokens.size(), 2u);
}

}  // namespace
}  // namespace quorl
