// What start-up builds before the first frame: the one window and the active session's panels,
// nothing shown on its own and nothing that the first frame does not show.
#include <QEvent>
#include <gtest/gtest.h>

#include "screens/empty_state.h"
#include "window_fixture.h"

namespace quorl::test {
namespace {

// Names the top-level widgets that are shown while it lives.
class WindowShowSpy : public QObject {
 public:
  WindowShowSpy() { QCoreApplication::instance()->installEventFilter(this); }
  ~WindowShowSpy() override { QCoreApplication::instance()->removeEventFilter(this); }
  QStringList shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow())
        shown << QString::fromLatin1(widget->metaObject()->className());
    }
    return false;
  }
};

Json tcpSession(const std::string& id) {
  return Json{{"id", id}, {"title", id}, {"connection", Json{{"kind", "tcpClient"}, {"host", "10.0.0.1"}, {"port", 4001}}}};
}

class StartupCostTest : public WindowFixture {};

TEST_F(StartupCostTest, AStartWithSessionsShowsOnlyTheWindowAndBuildsNoEmptyState) {
  writeWorkspace(Json{{"sessions", Json::array({tcpSession("a"), tcpSession("b")})}});
  WindowShowSpy spy;
  start();
  // A panel shown before it was placed in the window would open (and map) a window of its own.
  EXPECT_EQ(spy.shown, QStringList{QStringLiteral("quorl::HomeScreen")});
  EXPECT_EQ(window()->emptyState(), nullptr);
  ASSERT_NE(window()->findChild<QWidget*>(QStringLiteral("term-a")), nullptr);

  // The empty state comes when the last session goes.
  for (int i = 0; i < 2; ++i) QCoro::waitFor(sessions().closeSession(sessions().state().sessions.front().get()));
  ASSERT_TRUE(spinUntil([&] { return window()->showsEmptyState(); }));
  ASSERT_NE(window()->emptyState(), nullptr);
  EXPECT_TRUE(window()->emptyState()->isVisible());
}

}  // namespace
}  // namespace quorl::test
