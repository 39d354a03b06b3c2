// Pictures of the window for review, in both themes: the empty state, three tabs with the add
// menu open, and the close confirmation. Each picture is checked for text drawn with a missing
// glyph. They go to $QUORL_SCREENSHOT_DIR when it is set (`make screenshots`), to a temporary
// folder otherwise.
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <gtest/gtest.h>

#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/top_bar.h"
#include "ui/gallery_support.h"
#include "ui/window_fixture.h"
#include "theme/icons.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;
using test::expectNoMissingGlyphs;

class WindowGallery : public test::GalleryFixture {};

TEST_F(WindowGallery, EmptyTabsMenuAndConfirmationInBothThemes) {
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}}});
  start();
  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    while (!sessions().state().sessions.empty())
      QCoro::waitFor(sessions().closeSession(sessions().state().sessions.front().get()));
    ASSERT_TRUE(spinUntil([&] { return window()->showsEmptyState(); }));
    QTest::qWait(500);  // the entrance of the empty state
    expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("empty-") + theme);

    sessions().addSession(SessionKind::serial);
    sessions().addSession(SessionKind::tcpClient);
    sessions().addSession(SessionKind::sshTunnel)->setTitle("Котельная, щит управления насосами №3");
    sessions().setActive(1);
    QMenu* menu = window()->topBar()->tabs()->openAddMenu();
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    QTest::qWait(200);
    expectNoMissingGlyphs(window());
    expectNoMissingGlyphs(menu);
    GlowIconButton* add = window()->topBar()->tabs()->addButton();
    save(shot(menu, add->mapTo(window(), QPoint(0, add->height() + 4))), QStringLiteral("tabs-add-menu-") + theme);
    menu->close();

    window()->topBar()->tabs()->tabs()[1]->closeButton()->click();
    auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("confirmClose"));
    ASSERT_NE(dialog, nullptr);
    QTest::qWait(400);  // the dialog's entrance
    expectNoMissingGlyphs(dialog);
    save(shot(dialog, QPoint((window()->width() - dialog->width()) / 2, (window()->height() - dialog->height()) / 2)),
         QStringLiteral("close-confirm-") + theme);
    dialog->reject();
    ASSERT_TRUE(spinUntil([&] { return window()->findChild<QWidget*>(QStringLiteral("dimOverlay")) == nullptr; }));
  }
}

}  // namespace
}  // namespace quorl
