// The display bar fits its row: at 1280 px with both side panels open the selects fold to their
// icons and every control, the record toggle and "Крупнее" included, lies inside the bar without
// scrolling; the folded selects keep their names and menus; with the side panels closed the bar
// shows the full form again.
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "providers/layout_notifier.h"
#include "screens/bar_select.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::chooseFromMenu;
using test::spinUntil;

class DisplayBarFit : public test::BarsFixture {
 protected:
  QScrollArea* scroll() { return displayBar()->findChild<QScrollArea*>(QStringLiteral("displayScroll")); }

  // Every visible control of the row lies wholly inside the visible part of the bar.
  void expectAllInside() {
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll()->horizontalScrollBar()->maximum(), 0) << "the row scrolls";
    QWidget* viewport = scroll()->viewport();
    const QWidget* row = viewport->findChild<QWidget*>(QStringLiteral("displayControls"));
    for (QWidget* control : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!control->isVisible()) continue;
      const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
      EXPECT_TRUE(viewport->rect().contains(shown))
          << control->objectName().toStdString() << " is cut: " << shown.x() << "+" << shown.width() << " of "
          << viewport->width();
    }
  }
};

TEST_F(DisplayBarFit, At1280WithBothSidePanelsTheSelectsFoldAndEverythingFits) {
  startWith(Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", listener.port()}},
            Json{{"encoding", "cp1251"}, {"newlineMode", "crlf"}});
  ASSERT_TRUE(state().layout().value().showSettings && state().layout().value().showMacros);
  QTest::qWait(400);  // the side panels' entrance
  DisplayBar* bar = displayBar();
  EXPECT_TRUE(bar->isCompact());
  EXPECT_TRUE(bar->encodingSelect()->isCompact());
  expectAllInside();
  EXPECT_TRUE(bar->recordButton()->isVisible());
  EXPECT_TRUE(bar->largerButton()->isVisible());

  // Folded, a select still shows its value's label, whole.
  for (BarSelect* select : {bar->encodingSelect(), bar->newlineSelect()}) {
    SCOPED_TRACE(select->objectName().toStdString());
    const QRectF label = select->labelRect();
    EXPECT_GE(label.width() + 0.5, QFontMetricsF(select->labelFont()).horizontalAdvance(select->currentLabel()));
    EXPECT_TRUE(QRectF(select->rect()).contains(label));
  }
  for (const QString theme : {"dark", "light"}) {
    ThemeFade::shared().setTheme(theme == "dark" ? AppTheme::dark() : AppTheme::light(), false);
    save(bar->grab().toImage(), QStringLiteral("display-bar-1280-") + theme);
  }
  ThemeFade::shared().setTheme(AppTheme::dark(), false);

  // Folded, a select keeps its name and its menu.
  BarSelect* encoding = bar->encodingSelect();
  EXPECT_TRUE(encoding->accessibleName().startsWith(QStringLiteral("Кодировка.")));
  QTest::mouseClick(encoding, Qt::LeftButton);
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("encodingSelectMenu"), QStringLiteral("UTF-8")));
  EXPECT_EQ(session()->display().encoding, TextEncoding::utf8);

  for (const ViewMode mode : {ViewMode::hex, ViewMode::protocol}) {
    DisplaySettings::Changes changes;
    changes.viewMode = mode;
    session()->setDisplay(session()->display().copyWith(changes));
    expectAllInside();
  }

  state().layout().toggleSettings();
  state().layout().toggleMacros();
  ASSERT_TRUE(spinUntil([&] { return !bar->isCompact(); }));
  EXPECT_FALSE(encoding->isCompact());
  expectAllInside();
}

// At the window's smallest size the row scrolls; its scroll bar runs below the controls, never
// over them.
TEST_F(DisplayBarFit, AtTheSmallestWindowTheScrollBarLeavesTheControlsClear) {
  startWith(Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", listener.port()}},
            Json{{"encoding", "cp1251"}, {"newlineMode", "any"}});
  window()->resize(1020, 620);
  QTest::qWait(400);
  DisplayBar* bar = displayBar();
  QScrollBar* scrollBar = scroll()->horizontalScrollBar();
  ASSERT_GT(scrollBar->maximum(), 0) << "the row scrolls at this size";
  ASSERT_TRUE(scrollBar->isVisible());
  const QRect track(scrollBar->mapTo(bar, QPoint(0, 0)), scrollBar->size());
  const QWidget* row = scroll()->viewport()->findChild<QWidget*>(QStringLiteral("displayControls"));
  for (QWidget* control : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!control->isVisible()) continue;
    const QRect placed(control->mapTo(bar, QPoint(0, 0)), control->size());
    EXPECT_FALSE(placed.intersects(track)) << control->objectName().toStdString() << " lies under the scroll bar";
  }
  EXPECT_TRUE(bar->rect().adjusted(4, 4, -4, -4).contains(track)) << "the scroll bar lies inside the bar";
  for (const QString theme : {"dark", "light"}) {
    ThemeFade::shared().setTheme(theme == "dark" ? AppTheme::dark() : AppTheme::light(), false);
    save(bar->grab().toImage(), QStringLiteral("display-bar-1020-") + theme);
  }
  ThemeFade::shared().setTheme(AppTheme::dark(), false);
}

}  // namespace
}  // namespace quorl
