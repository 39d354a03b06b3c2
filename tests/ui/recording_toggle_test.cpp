// The record toggle of the display bar and the recording in the status bar, over a real loopback
// session: the file is asked for once (through the prompt's seam), the size grows in the status
// bar, turning it off stops the file, turning it on again appends; a folder removed while
// recording stops the recording with a notice and a status-bar message, and the session goes on.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "screens/elided_label.h"
#include "screens/recording_file_prompt.h"
#include "screens/recording_indicator.h"
#include "session/capture.h"
#include "session/session_recorder.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::spinUntil;

class RecordingToggle : public test::BarsFixture {
 protected:
  void SetUp() override {
    BarsFixture::SetUp();
    RecordingFilePrompt::replace([this](QWidget*, QString offered) -> QCoro::Task<std::optional<QString>> {
      ++asked;
      suggested = offered;
      co_return answer;
    });
  }
  void TearDown() override {
    RecordingFilePrompt::replace({});
    BarsFixture::TearDown();
  }

  void clickRecord() { QTest::mouseClick(displayBar()->recordButton(), Qt::LeftButton); }
  SessionRecorder& recorder() { return session()->recorder(); }
  // The device says `text` and the output has it.
  void deviceSays(const QByteArray& text) {
    const std::uint64_t before = session()->buffer().rxBytes();
    listener.write(text);
    ASSERT_TRUE(spinUntil([&] { return session()->buffer().rxBytes() == before + std::uint64_t(text.size()); }));
  }
  // The received bytes the file holds, in order.
  QByteArray recordedRx(const QString& path) {
    SessionRecorder::waitForWriter();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.isEmpty()) continue;
      const CaptureLine read = parseCaptureLine(line.toStdString());
      if (read.action == CaptureLine::Action::rx) bytes.append(reinterpret_cast<const char*>(read.bytes.data()), qsizetype(read.bytes.size()));
    }
    return bytes;
  }

  int asked = 0;
  QString suggested;
  std::optional<QString> answer;
  QTemporaryDir files;
};

TEST_F(RecordingToggle, AsksOnceShowsTheSizeGrowingStopsAndAppendsWhenTurnedOnAgain) {
  startConnected();
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  GlowIconButton* button = displayBar()->recordButton();
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Записывать в файл"));
  RecordingIndicator* indicator = statusBar()->recording();
  EXPECT_FALSE(indicator->isVisible());

  // Cancelled: nothing starts.
  clickRecord();
  ASSERT_TRUE(spinUntil([&] { return asked == 1; }));
  EXPECT_FALSE(recorder().active());
  const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  EXPECT_EQ(QFileInfo(suggested).dir(), documents) << suggested.toStdString();
  EXPECT_TRUE(QFileInfo(suggested).fileName().startsWith(QStringLiteral("Щит 20"))) << suggested.toStdString();
  EXPECT_TRUE(suggested.endsWith(QStringLiteral(".jsonl")));

  const QString path = files.filePath(QStringLiteral("щит.jsonl"));
  answer = path;
  clickRecord();
  ASSERT_TRUE(spinUntil([&] { return recorder().active() && recorder().fileBytes() > 0; }));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(button->isActive());
  EXPECT_TRUE(indicator->isVisible());
  const auto shownSize = [&] { return indicator->size()->text(); };
  EXPECT_EQ(shownSize(), QString::fromStdString(Bytes::humanSize(recorder().fileBytes())));

  const std::uint64_t before = recorder().fileBytes();
  deviceSays("first\n");
  ASSERT_TRUE(spinUntil([&] { return recorder().fileBytes() > before; }));
  EXPECT_EQ(shownSize(), QString::fromStdString(Bytes::humanSize(recorder().fileBytes())));

  clickRecord();
  EXPECT_FALSE(recorder().active());
  EXPECT_FALSE(button->isActive());
  EXPECT_FALSE(indicator->isVisible());
  deviceSays("unrecorded\n");

  clickRecord();  // the same file again, without asking
  ASSERT_TRUE(spinUntil([&] { return recorder().active(); }));
  EXPECT_EQ(asked, 2);
  deviceSays("second\n");
  clickRecord();
  EXPECT_EQ(recordedRx(path), QByteArray("first\nsecond\n"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().count("\"display\":"), 2) << "each recording starts with the view";
}

TEST_F(RecordingToggle, AFolderRemovedWhileRecordingStopsItWithANoticeAndTheSessionGoesOn) {
  startConnected();
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  const QString folder = files.filePath(QStringLiteral("папка"));
  ASSERT_TRUE(QDir().mkpath(folder));
  answer = folder + QStringLiteral("/запись.jsonl");
  clickRecord();
  ASSERT_TRUE(spinUntil([&] { return recorder().active() && recorder().fileBytes() > 0; }));
  deviceSays("kept\n");

  ASSERT_TRUE(QDir(folder).removeRecursively());
  // The writer finds out with the next lines it writes, within its check period.
  ASSERT_TRUE(spinUntil(
      [&] {
        listener.write("tick\n");
        QTest::qWait(100);
        return !recorder().active();
      },
      10000));

  const QString reason = QStringLiteral("папка записи удалена");
  EXPECT_EQ(recorder().failure(), reason);
  EXPECT_NE(session()->exportText().find("--- Запись в файл остановлена: папка записи удалена\n"), std::string::npos);
  RecordingIndicator* indicator = statusBar()->recording();
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_EQ(indicator->failure()->text(), QStringLiteral("Запись остановлена: ") + reason);
  EXPECT_FALSE(displayBar()->recordButton()->isActive());

  EXPECT_TRUE(session()->canSend());
  deviceSays("still shown\n");
  EXPECT_NE(session()->exportText().find("still shown"), std::string::npos);
}

}  // namespace
}  // namespace quorl
