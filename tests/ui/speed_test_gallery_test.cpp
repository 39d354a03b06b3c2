// Pictures of the speed test window over the main window while a run against the DAV simulator
// is in progress, with a few seconds on the chart, in both themes; every text is checked for a
// missing glyph. And the chart alone with its line at the top of the scale.
#include <QDialog>
#include <gtest/gtest.h>

#include "dialogs/speed_chart.h"
#include "dialogs/speed_test_window.h"
#include "session/dav_simulator.h"
#include "session/speed_test.h"
#include "ui/gallery_support.h"

namespace quorl {
namespace {

using test::expectNoMissingGlyphs;
using test::spinUntil;
using test::waitForTopLevel;

class SpeedTestGallery : public test::GalleryFixture {};

TEST_F(SpeedTestGallery, RunInProgressInBothThemes) {
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}}});
  start();
  DavSimulator sim;
  ASSERT_TRUE(sim.listen(QHostAddress::LocalHost, 0));
  TcpClientConfig config;
  config.port = sim.serverPort();
  SessionController session(ConnectionConfig(config), "gallery", "Симулятор");
  QCoro::waitFor(session.openLink());
  ASSERT_TRUE(spinUntil([&] { return session.canSend(); }));

  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    QTest::qWait(100);

    showSpeedTestWindow(window(), session);
    auto* speed = waitForTopLevel<SpeedTestWindow>(QStringLiteral("speedTestWindow"));
    ASSERT_NE(speed, nullptr);
    QTest::mouseClick(speed->startStopButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return speed->chart()->values().size() >= 4; }, 15000));
    ASSERT_TRUE(speed->test().running());
    EXPECT_EQ(speed->stateLabel()->text(), "идёт");
    EXPECT_EQ(speed->startStopButton()->text(), "Стоп");
    EXPECT_EQ(speed->chart()->hint(), "");
    expectNoMissingGlyphs(speed);
    const QPoint at((window()->width() - speed->width()) / 2, (window()->height() - speed->height()) / 2);
    save(shot(speed, at), QStringLiteral("tools-speed-test-running-") + theme);
    speed->reject();
    ASSERT_TRUE(spinUntil([&] { return test::findTopLevel(QStringLiteral("speedTestWindow")) == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !session.capturing(); }));

    // A run whose line reaches the top of its scale: the unit in the corner stays readable.
    SpeedChart chart;
    chart.resize(718, 198);
    chart.setValues({380, 470, 481, 479}, true);
    ASSERT_EQ(chart.scaleTop(), 500);
    save(chart.grab().toImage(), QStringLiteral("tools-speed-chart-near-top-") + theme);
  }
  session.dispose();
}

}  // namespace
}  // namespace quorl
