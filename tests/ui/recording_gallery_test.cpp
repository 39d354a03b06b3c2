// Pictures of recording, in both themes, at 1280 px with both side panels open: the display bar
// with the record toggle lit and the status bar with the record dot and the file's size (text view
// and DAV view), and the status bar's message after a recording stopped by itself.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "screens/recording_file_prompt.h"
#include "screens/elided_label.h"
#include "screens/recording_indicator.h"
#include "session/session_recorder.h"
#include "ui/bars_fixture.h"
#include "ui/gallery_support.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::expectNoMissingGlyphs;
using test::spinUntil;

class RecordingGallery : public test::BarsFixture {
 protected:
  void TearDown() override {
    RecordingFilePrompt::replace({});
    BarsFixture::TearDown();
  }
};

TEST_F(RecordingGallery, RecordingAndAStoppedRecordingInBothThemes) {
  startConnected(Json{{"encoding", "cp1251"}, {"newlineMode", "crlf"}});
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("Щит.jsonl"));
  RecordingFilePrompt::replace([path](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return path; });
  QTest::mouseClick(displayBar()->recordButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session()->recorder().active(); }));
  const ByteArray said = Cp1251::encode("Контроллер щита 3: готов\r\nРеле 1..22: выкл\r\n");
  listener.write(QByteArray(reinterpret_cast<const char*>(said.data()), qsizetype(said.size())));
  ASSERT_TRUE(spinUntil([&] { return session()->recorder().fileBytes() > 200; }));
  QTest::qWait(400);  // the side panels' and the toggle's glow

  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    DisplaySettings::Changes text;
    text.viewMode = ViewMode::text;
    session()->setDisplay(session()->display().copyWith(text));
    QTest::qWait(200);
    expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("recording-on-") + theme);

    DisplaySettings::Changes frames;
    frames.viewMode = ViewMode::protocol;
    session()->setDisplay(session()->display().copyWith(frames));
    QTest::qWait(200);
    save(shot(), QStringLiteral("recording-dav-") + theme);
  }

  // A recording that stopped by itself: the disk was full.
  session()->stopRecording();
  session()->startRecording(QStringLiteral("/dev/full"));
  ASSERT_TRUE(spinUntil([&] { return session()->recorder().failure().has_value(); }));
  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    QTest::qWait(200);
    EXPECT_TRUE(statusBar()->recording()->isVisible());
    EXPECT_EQ(statusBar()->recording()->failure()->shownText(), statusBar()->recording()->failure()->text());
    expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("recording-stopped-") + theme);
  }
}

}  // namespace
}  // namespace quorl
