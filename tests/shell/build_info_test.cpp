// Build information texts and the build-time fallbacks.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/build_info.h"

namespace quorl {
namespace {

TEST(BuildInfoTest, DerivedTexts) {
  // An empty build must drop its separator along with the number, so "1.4.2" comes out unchanged
  // in all three texts. With build "17" each text joins the two parts in its own way.
  const struct {
    const char* version;
    const char* build;
    const char* full;
    const char* shortLabel;
    const char* versionLine;
  } cases[] = {
      {"1.4.2", "17", "1.4.2+17", "1.4.2.17", "1.4.2 (сборка 17)"},
      {"1.4.2", "", "1.4.2", "1.4.2", "1.4.2"},
      {"?", "", "?", "?", "?"},
  };
  for (const auto& c : cases) {
    const BuildInfo info{c.version, c.build, std::nullopt};
    EXPECT_EQ(info.full(), c.full);
    EXPECT_EQ(info.shortLabel(), c.shortLabel);
    EXPECT_EQ(info.versionLine(), c.versionLine);
  }
  EXPECT_EQ(BuildInfo{}.builtAtLine(), "неизвестно");
  // Seconds are cut, not rounded: 07:04:59 reads as 07:04. Day, month and hour are padded to two
  // digits.
  const BuildInfo built{"1", "", QDateTime(QDate(2026, 3, 5), QTime(7, 4, 59))};
  EXPECT_EQ(built.builtAtLine(), "05.03.2026, 07:04");
}

TEST(BuildInfoTest, BuildTimeFromTextThenFilesBesideTheExecutable) {
  QTemporaryDir exe;
  ASSERT_TRUE(exe.isValid());
  // Checked while the directory is still empty; once the file below exists, the same call finds a
  // time.
  EXPECT_EQ(BuildInfo::resolveBuildTime("", exe.path()), std::nullopt);

  const auto fromText = BuildInfo::resolveBuildTime("2026-09-28T21:58:35", exe.path());
  ASSERT_TRUE(fromText);
  EXPECT_EQ(*fromText, QDateTime(QDate(2026, 9, 28), QTime(21, 58, 35)));

  QDir(exe.path()).mkpath("data");
  // An empty file is enough, as only its modification time counts. setFileTime() needs an open
  // file, hence the second open().
  QFile blob(QDir(exe.path()).filePath("data/kernel_blob.bin"));
  ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
  blob.close();
  const QDateTime stamp(QDate(2025, 1, 31), QTime(9, 15, 42));
  ASSERT_TRUE(blob.open(QIODevice::ReadWrite));
  ASSERT_TRUE(blob.setFileTime(stamp, QFileDevice::FileModificationTime));
  blob.close();
  // An unparsable build-time text falls through to the files.
  EXPECT_EQ(BuildInfo::resolveBuildTime("yesterday", exe.path()), stamp);
  EXPECT_EQ(BuildInfo::resolveBuildTime("", exe.path()), stamp);
}

// The tests link a build stamp generated from SOURCE_DATE_EPOCH=QUORL_TEST_STAMP_EPOCH, the way
// the programs' own stamp is: it reaches load() as that moment in local time.
TEST(BuildInfoTest, StampFromSourceDateEpochReachesLoad) {
  const QDateTime epoch = QDateTime::fromSecsSinceEpoch(QUORL_TEST_STAMP_EPOCH);
  EXPECT_EQ(BuildInfo::stampedBuildTime(), epoch.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
  const BuildInfo loaded = QCoro::waitFor(BuildInfo::load());
  ASSERT_TRUE(loaded.buildTime);
  EXPECT_EQ(*loaded.buildTime, epoch);
  EXPECT_EQ(loaded.version, QStringLiteral(QUORL_VERSION));
  EXPECT_EQ(loaded.builtAtLine(), epoch.toString(QStringLiteral("dd.MM.yyyy, HH:mm")));
  if (epoch.offsetFromUtc() == 0) {
    EXPECT_EQ(loaded.builtAtLine(), "02.01.2027, 16:07");
  }
  EXPECT_EQ(loaded.versionReport("quorl"), "quorl " + loaded.versionLine() + "\nСобрано " +
                                               loaded.builtAtLine() + "\n");
}

}  // namespace
}  // namespace quorl
