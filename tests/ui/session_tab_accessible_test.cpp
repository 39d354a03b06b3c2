// The session tabs as a screen reader gets them: page tabs named by title, described by the
// connection summary, the active one selected, and the click and right click as actions.
#include <QAccessible>
#include <QMenu>
#include <gtest/gtest.h>

#include "screens/session_tab.h"
#include "screens/session_tabs.h"
#include "screens/top_bar.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"

namespace quorl {
namespace {

using test::spinUntil;

// Drives the tabs through their accessible interfaces instead of mouse events. The two interface
// pointers are taken once and asked for their state again after the press, so the test also shows
// that the selected flag follows the active session.
class SessionTabAccessibleTest : public test::WindowFixture {
 protected:
  // Looked up through the window on each call, so a polling lambda sees tabs added since its last
  // pass.
  const std::vector<SessionTab*>& tabs() { return window()->topBar()->tabs()->tabs(); }
};

TEST_F(SessionTabAccessibleTest, TabsArePageTabsWithTheActiveOneSelectedAndPressMakesOneActive) {
  start();
  SessionController* first = sessions().addSession(SessionKind::tcpClient);
  SessionController* second = sessions().addSession(SessionKind::serial);
  // Indexes 0 and 1 are read below, so the test must stop here if both tabs have not appeared.
  ASSERT_TRUE(spinUntil([&] { return tabs().size() == 2; }));
  // The session added last is active, which leaves the first tab unselected and gives the press
  // something to change.
  ASSERT_EQ(sessions().state().active(), second);

  QAccessibleInterface* firstFace = QAccessible::queryAccessibleInterface(tabs()[0]);
  QAccessibleInterface* secondFace = QAccessible::queryAccessibleInterface(tabs()[1]);
  ASSERT_NE(firstFace, nullptr);
  ASSERT_NE(secondFace, nullptr);
  EXPECT_EQ(firstFace->role(), QAccessible::PageTab);
  EXPECT_EQ(firstFace->text(QAccessible::Name), QString::fromStdString(first->title()));
  // Described by the summary and the link's state.
  EXPECT_EQ(firstFace->text(QAccessible::Description),
            QString::fromStdString(first->connection().summary()) + QStringLiteral(", Отключено"));
  EXPECT_FALSE(firstFace->state().selected);
  EXPECT_TRUE(secondFace->state().selected);

  QAccessibleActionInterface* actions = firstFace->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(spinUntil([&] { return sessions().state().active() == first; }));
  EXPECT_TRUE(firstFace->state().selected);
  EXPECT_FALSE(secondFace->state().selected);

  // The wait below starts only after this call returns, so the menu has to open without blocking,
  // as popup() does and exec() does not.
  actions->doAction(QAccessibleActionInterface::showMenuAction());
  QMenu* menu = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr;
  }));
  QStringList items;
  // Separators are skipped; the rest must match in text and in order.
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) items << action->text();
  EXPECT_EQ(items, (QStringList{QStringLiteral("Переименовать"), QStringLiteral("Дублировать"),
                                QStringLiteral("Записать в книжку"), QStringLiteral("Закрыть")}));
  menu->close();
}

}  // namespace
}  // namespace quorl
