// One window per data directory: a second holder is turned away with the program's message, in
// the same process (another open of the lock file) and from another process, until the first
// holder goes, however it goes.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

#include "fixtures/child_process.h"
#include "services/instance_lock.h"

namespace quorl {
namespace {

TEST(InstanceLockTest, SecondHolderIsTurnedAwayUntilTheFirstLetsGo) {
  QTemporaryDir home;
  const QString dir = home.filePath("data/quorl");  // made on first use
  {
    InstanceLock first(dir);
    ASSERT_EQ(first.state(), InstanceLock::State::held) << first.message().toStdString();
    EXPECT_EQ(first.message(), QString());
    InstanceLock second(dir);
    EXPECT_EQ(second.state(), InstanceLock::State::heldElsewhere);
    EXPECT_EQ(second.message(),
              QStringLiteral("QUORL-Terminal уже запущен: второе окно с теми же данными не откроется."));
  }
  EXPECT_TRUE(InstanceLock(dir).held());
}

// Child: takes the lock of the directory in args[0], says whether it holds it, and waits to be
// killed.
const test::ChildRegistration kHolderChild("instance-holder", [](const QStringList& args) {
  InstanceLock lock(args.value(0));
  std::printf("%s\n", lock.held() ? "held" : "refused");
  std::fflush(stdout);
  for (;;) QThread::sleep(1);
  return 0;
});

TEST(InstanceLockTest, ALockHeldByAnotherProcessIsFreedWhenThatProcessDies) {
  QTemporaryDir home;
  const QString dir = home.filePath("quorl");
  QProcess child;
  test::prepareChild(child, "instance-holder", {dir});
  child.start();
  ASSERT_TRUE(child.waitForStarted());
  QByteArray said;
  while (!said.contains('\n')) {
    ASSERT_TRUE(child.waitForReadyRead(30000)) << "the holding child said nothing";
    said += child.readAllStandardOutput();
  }
  ASSERT_EQ(said, "held\n");

  {
    InstanceLock second(dir);
    EXPECT_EQ(second.state(), InstanceLock::State::heldElsewhere);
    EXPECT_EQ(second.message(), QString::fromUtf8(InstanceLock::kAlreadyRunningMessage));
  }
  // The turned-away window touched nothing but the lock file.
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"instance.lock"});

  child.kill();  // SIGKILL: the holder gets no chance to clean up
  ASSERT_TRUE(child.waitForFinished(30000));
  EXPECT_TRUE(InstanceLock(dir).held());
}

}  // namespace
}  // namespace quorl
