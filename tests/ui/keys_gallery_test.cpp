// Pictures of the tab strip from the keyboard (the focused tab, a new tab scrolled into view) and
// of the about window with its list of keys, in both themes at 1280×720 and at the window's
// smallest size. The about window's panel must fit the smallest window whole.
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

#include "dialogs/about_dialog.h"
#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/top_bar.h"
#include "services/window_state_service.h"
#include "ui/gallery_support.h"
#include "widgets/glow_panel.h"

namespace quorl {
namespace {

using test::spinUntil;

class KeysGallery : public test::GalleryFixture {};

TEST_F(KeysGallery, FocusedTabsAndTheKeysOfTheAboutWindow) {
  start();
  for (int i = 0; i < 3; ++i) sessions().addSession(SessionKind::serial);
  sessions().addSession(SessionKind::tcpClient)->setTitle("Котельная, щит управления насосами №3");
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  for (const QSize size : {QSize(1280, 720), WindowStateService::kMinimumSize}) {
    window()->resize(size);
    for (const bool dark : {true, false}) {
      const QString name = (dark ? QStringLiteral("dark-") : QStringLiteral("light-")) +
                           QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
      SCOPED_TRACE(name.toStdString());
      ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
      SessionTabs* strip = window()->topBar()->tabs();
      sessions().setActive(3);
      strip->tabs()[3]->setFocus(Qt::TabFocusReason);
      QTest::qWait(400);
      test::expectNoMissingGlyphs(window());
      save(shot(), QStringLiteral("keys-tabs-") + name);

      showAboutWindow(window());
      auto* about = test::waitForTopLevel<AboutDialog>(QStringLiteral("aboutWindow"));
      ASSERT_NE(about, nullptr);
      QTest::qWait(400);  // its entrance
      test::expectNoMissingGlyphs(about);
      const QRect panel(about->panel()->mapTo(about, QPoint()), about->panel()->size());
      EXPECT_TRUE(QRect(QPoint(), window()->size()).contains(panel)) << panel.height();
      save(shot(about, QPoint()), QStringLiteral("keys-about-") + name);
      about->reject();
      ASSERT_TRUE(spinUntil([] { return test::findTopLevel(QStringLiteral("aboutWindow")) == nullptr; }));
    }
  }
}

}  // namespace
}  // namespace quorl
