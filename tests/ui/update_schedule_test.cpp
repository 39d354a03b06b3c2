// The automatic update check waits for the window's first frame: nothing asks the server while
// the window is only built, and one request goes out once it is on screen.
#include <QTest>
#include <gtest/gtest.h>

#include "core/update_check.h"
#include "fixtures/http_server.h"
#include "window_fixture.h"

namespace quorl {
namespace {

class UpdateScheduleTest : public test::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(_server.start());
    UpdateRequestOptions options;
    options.baseUrl = _server.baseUrl();
    // A check left running by an earlier window of this process would swallow the next one.
    ASSERT_TRUE(test::spinUntil([] { return !UpdateChecker::instance().checking(); }, 40000));
    UpdateChecker::instance().setRequestOptions(options);
    UpdateChecker::instance().takePending();
    UpdateChecker::instance().takeNotice();
  }
  void TearDown() override {
    test::spinUntil([] { return !UpdateChecker::instance().checking(); }, 20000);
    UpdateChecker::instance().setRequestOptions(UpdateRequestOptions{});
    UpdateChecker::instance().takePending();
    WindowFixture::TearDown();
  }

  test::HttpServer _server;
};

TEST_F(UpdateScheduleTest, TheCheckStartsOnceAfterTheFirstFrame) {
  _server.respond(200, R"({"version":"9.0.0","fullVersion":"9.0.0","updateAvailable":false})");
  start(false);
  QTest::qWait(400);
  EXPECT_TRUE(_server.requests().isEmpty()) << "asked the server before the window was on screen";
  EXPECT_FALSE(UpdateChecker::instance().checking());

  _shell->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
  ASSERT_TRUE(test::spinUntil([&] { return !_server.requests().isEmpty(); }));
  ASSERT_TRUE(test::spinUntil([] { return !UpdateChecker::instance().checking(); }));
  EXPECT_EQ(_server.requests().size(), 1);
  EXPECT_FALSE(UpdateChecker::instance().availableUpdate());
  // Later frames start no further check.
  window()->resize(window()->width() + 40, window()->height());
  window()->repaint();
  QTest::qWait(300);
  EXPECT_EQ(_server.requests().size(), 1);
}

}  // namespace
}  // namespace quorl
