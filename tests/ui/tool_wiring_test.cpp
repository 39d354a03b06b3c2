// The tool windows opened from the window's own controls: the send bar's builder button opens the
// frame builder, whose frame lands in that send bar's line, and the connection panel's speed test
// button opens the speed test window of the active session.
#include <QPushButton>
#include <gtest/gtest.h>

#include "screens/connection_panel.h"
#include "screens/send_input.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;

class ToolWiringTest : public test::BarsFixture {
 protected:
  void closeTopLevel(const QString& name) {
    QWidget* window = test::findTopLevel(name);
    if (!window) return;
    window->close();
    ASSERT_TRUE(spinUntil([&] { return test::findTopLevel(name) == nullptr; }));
  }
};

TEST_F(ToolWiringTest, BuilderButtonFillsTheLineAndSpeedTestButtonOpensItsWindow) {
  startConnected();
  ASSERT_NE(sendBar(), nullptr);
  QTest::mouseClick(sendBar()->builderButton(), Qt::LeftButton);
  QWidget* builder = waitForTopLevel(QStringLiteral("frameBuilder"));
  ASSERT_NE(builder, nullptr) << "the builder button opened nothing";
  auto* insert = builder->findChild<QPushButton*>(QStringLiteral("builderInsert"));
  ASSERT_NE(insert, nullptr);
  ASSERT_TRUE(spinUntil([&] { return insert->isEnabled(); }));
  insert->click();
  EXPECT_TRUE(spinUntil([&] { return !sendBar()->input()->text().isEmpty(); }))
      << "the built frame did not reach the send line";
  closeTopLevel(QStringLiteral("frameBuilder"));

  auto* panel = window()->findChild<ConnectionPanel*>(QStringLiteral("settings-s1"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(spinUntil([&] { return panel->speedTestButton()->isEnabled(); }));
  panel->speedTestButton()->click();
  EXPECT_NE(waitForTopLevel(QStringLiteral("speedTestWindow")), nullptr) << "the speed test button opened nothing";
  closeTopLevel(QStringLiteral("speedTestWindow"));
}

}  // namespace
}  // namespace quorl
