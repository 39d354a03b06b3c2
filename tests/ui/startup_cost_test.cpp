// What start-up builds before the first frame: the one window and the active session's panels,
// nothing shown on its own and nothing that the first frame does not show.
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

#include "screens/empty_state.h"
#include "screens/top_bar.h"
#include "widgets/aurora_background.h"
#include "widgets/suggest_field.h"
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

// Keeps the stock controls polished while they were not yet in the window (in a part made on
// its own and placed later: they are measured under the plain style, then polished again with
// the theme's sheet once placed).
class PolishedApartSpy : public QObject {
 public:
  PolishedApartSpy() { QCoreApplication::instance()->installEventFilter(this); }
  ~PolishedApartSpy() override { QCoreApplication::instance()->removeEventFilter(this); }
  QList<QPointer<QWidget>> apart;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      // Only the stock controls take the sheet: the widgets that paint themselves are polished
      // once wherever they are made.
      const bool stock = widget->inherits("QLineEdit") || widget->inherits("QPlainTextEdit") ||
                         widget->inherits("QTextEdit") || widget->inherits("QPushButton") ||
                         widget->inherits("QComboBox") || widget->inherits("QScrollBar");
      if (stock && widget->window()->parentWidget() == nullptr && !widget->window()->inherits("quorl::HomeScreen"))
        apart << widget;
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

TEST_F(StartupCostTest, TheFirstFrameShowsTheBackdropRenderedAheadAndNoMenuIsMadeBeforeItOpens) {
  writeWorkspace(Json{{"sessions", Json::array({tcpSession("a"), tcpSession("b")})}});
  start();
  ASSERT_TRUE(spinUntil([&] { return window()->backdrop()->renderCount() > 0; }));
  // Rendered ahead at the size the window was given, which is the backdrop's.
  EXPECT_EQ(window()->backdrop()->prerenderedShown(), 1);
  EXPECT_FALSE(window()->backdrop()->hasPrerendered());
  // The text fields' menus of typical values are made when they are opened.
  EXPECT_TRUE(window()->findChildren<QMenu*>().isEmpty());
  auto* field = window()->findChild<SuggestField*>();
  ASSERT_NE(field, nullptr);
  ASSERT_NE(field->menu(), nullptr);
  EXPECT_FALSE(field->menu()->actions().isEmpty());
}

TEST_F(StartupCostTest, TheActiveSessionsPartsArePolishedInTheirPlaceInTheWindow) {
  writeWorkspace(Json{{"sessions", Json::array({tcpSession("a"), tcpSession("b")})}});
  PolishedApartSpy spy;
  start();
  const auto polishedApart = [&] {
    QStringList names;
    for (const QPointer<QWidget>& widget : spy.apart) {
      // The top bar is made before the window's body is (its tab strip's scroll bars are
      // polished again once it is placed).
      if (widget && widget->window() == window() && !window()->topBar()->isAncestorOf(widget)) {
        const QWidget* part = widget->parentWidget();
        names << QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" in ") +
                     QString::fromLatin1(part ? part->metaObject()->className() : "nothing") + QLatin1Char(' ') +
                     (part ? part->objectName() : QString());
      }
    }
    return names;
  };
  EXPECT_TRUE(polishedApart().isEmpty()) << polishedApart().join(QStringLiteral(", ")).toStdString();
  // So are those of the session shown next.
  spy.apart.clear();
  sessions().setActive(1);
  ASSERT_TRUE(spinUntil([&] { return window()->findChild<QWidget*>(QStringLiteral("term-b")) != nullptr; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(polishedApart().isEmpty()) << polishedApart().join(QStringLiteral(", ")).toStdString();
}

// Only the active session's panels are made; a session never shown keeps all it had when the
// workspace is saved, and its panels show it once it is shown.
TEST_F(StartupCostTest, ASessionNeverShownKeepsItsStateWhenTheWorkspaceIsSaved) {
  Json b = tcpSession("b");
  b["display"] = Json{{"viewMode", "hex"}, {"showTimestamps", false}, {"fontSize", 15}};
  b["send"] = Json{{"mode", "hex"}, {"keepInput", true}};
  b["macros"] = Json::array({Json{{"id", "m1"}, {"name", "Пинг"}, {"payload", "7E 01"}, {"mode", "hex"}}});
  writeWorkspace(Json{{"sessions", Json::array({tcpSession("a"), b})}});
  start();
  EXPECT_EQ(window()->findChild<QWidget*>(QStringLiteral("term-b")), nullptr);
  EXPECT_EQ(window()->findChild<QWidget*>(QStringLiteral("send-b")), nullptr);

  state().persist();
  const Json saved = flushedDocument();
  ASSERT_TRUE(saved.contains("sessions"));
  const auto found = std::find_if(saved["sessions"].begin(), saved["sessions"].end(),
                                  [](const Json& s) { return s.value("id", "") == "b"; });
  ASSERT_NE(found, saved["sessions"].end());
  EXPECT_EQ((*found)["display"]["viewMode"], "hex");
  EXPECT_EQ((*found)["display"]["showTimestamps"], false);
  EXPECT_EQ((*found)["display"]["fontSize"], 15);
  EXPECT_EQ((*found)["send"]["mode"], "hex");
  EXPECT_EQ((*found)["send"]["keepInput"], true);
  ASSERT_EQ((*found)["macros"].size(), 1u);
  EXPECT_EQ((*found)["macros"][0]["name"], "Пинг");
  EXPECT_EQ((*found)["macros"][0]["payload"], "7E 01");

  sessions().setActive(1);
  ASSERT_TRUE(spinUntil([&] { return window()->findChild<QWidget*>(QStringLiteral("term-b")) != nullptr; }));
  auto* hex = window()->findChild<QPushButton*>(QStringLiteral("sendModeHex"));
  ASSERT_NE(hex, nullptr);
  EXPECT_TRUE(hex->isChecked());
}

}  // namespace
}  // namespace quorl::test
