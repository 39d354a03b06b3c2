// The update windows, the top bar's update button and the about window, with the update checker
// asking a real HTTP server on loopback.
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/build_info.h"
#include "core/update_check.h"
#include "dialogs/about_dialog.h"
#include "dialogs/update_announcer.h"
#include "dialogs/update_dialogs.h"
#include "fixtures/http_server.h"
#include "screens/top_bar.h"
#include "screens/update_button.h"
#include "ui/tool_fixtures.h"
#include "ui/url_catcher.h"
#include "widgets/glow_panel.h"

namespace quorl {
namespace {

using test::findTopLevel;
using test::spinUntil;
using test::waitForTopLevel;

constexpr const char* kUpdateBody =
    R"({"version":"1.5.0","build":7,"fullVersion":"1.5.0+7","released":"2026-12-01",)"
    R"("page":"https://example.invalid/quorl","download":"https://example.invalid/setup.exe","updateAvailable":true})";
// No address and no date here: with updateAvailable false, a manual check ends in a notice, an
// automatic one in nothing.
constexpr const char* kNoUpdateBody = R"({"version":"1.4.2","build":17,"updateAvailable":false})";

// The texts of a fact box, caption → value.
QMap<QString, QString> facts(QWidget* window, const QString& box) {
  // The value labels are numbered from 0 without gaps, and the first missing number ends the walk.
  // The window must not be null, so callers assert that first.
  QMap<QString, QString> rows;
  for (int i = 0;; ++i) {
    auto* value = window->findChild<QLabel*>(box + QStringLiteral("-value-") + QString::number(i));
    if (!value) break;
    // A reader hears the caption and the value together: "Версия 1.4.2 (сборка 17)".
    const QString name = value->accessibleName();
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a map.
    EXPECT_TRUE(name.endsWith(QLatin1Char(' ') + value->text())) << name.toStdString();
    // The caption is what is left once the value and the space before it are cut off. "Версия
    // 1.4.2 (сборка 17)" has 24 characters and its value 17, so left(24 - 17 - 1) gives the 6 of
    // "Версия".
    rows.insert(name.left(name.size() - value->text().size() - 1), value->text());
  }
  return rows;
}

// Runs its own checker against its own loopback server, with an announcer joined to that checker,
// so a test drives the whole path: set the answer, call check(), then look for the window that
// opens. Opened addresses end up in the catcher. The checker is not the process-wide instance, so
// what it remembers of announced versions starts afresh with each test.
class UpdateWindowsTest : public test::ToolWindowTest {
 protected:
  void SetUp() override {
    test::ToolWindowTest::SetUp();
    ASSERT_TRUE(_server.start());
    BuildInfo::current() = BuildInfo{QStringLiteral("1.4.2"), QStringLiteral("17"),
                                     QDateTime(QDate(2026, 3, 5), QTime(7, 4, 30))};
    UpdateRequestOptions options;
    options.baseUrl = _server.baseUrl();
    options.connectTimeoutMs = 2000;
    // Kept short because a held request ends by this timeout alone. It must stay well below the
    // 5000 ms that spinUntil waits by default.
    options.responseTimeoutMs = 300;
    _checker.setRequestOptions(options);
    _announcer = new UpdateAnnouncer(_checker, _host.get());
    // Handlers are registered by scheme for the whole process, so both web schemes need one;
    // otherwise a test could start a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &_catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &_catcher, "open");
  }

  void TearDown() override {
    // The catcher lives no longer than this test, while the registration would outlast it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Back to the empty build, so that the next test in this process does not inherit 1.4.2.
    BuildInfo::current() = BuildInfo{};
    test::ToolWindowTest::TearDown();
  }

  // Runs the event loop until the check's coroutine has ended. The checker's state can be read
  // straight after; a window may need more turns of the loop, so look for it with windowNamed().
  void check(bool manual) { QCoro::waitFor(_checker.check(manual)); }

  // Waits for the window `name`, or checks for a while that none opens.
  QWidget* windowNamed(const QString& name) { return waitForTopLevel(name); }
  // Absence can't be seen early, so this always spends the full time. Keep the calls few.
  bool noWindowFor(const QString& name, int ms = 400) {
    QTest::qWait(ms);
    return findTopLevel(name) == nullptr;
  }
  // Tests read the caught addresses right after this returns, so the click must have handed its
  // address over by the time the window is gone. A failed assertion here leaves this helper, not
  // the calling test.
  void closeWith(QWidget* window, const QString& button) {
    QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return findTopLevel(window->objectName()) == nullptr; }));
  }

  // Declared before the checker and so destroyed after it: the server outlives whatever asks it.
  test::HttpServer _server;
  UpdateChecker _checker;
  UpdateAnnouncer* _announcer = nullptr;
  test::UrlCatcher _catcher;
};

TEST_F(UpdateWindowsTest, FoundVersionIsAnnouncedOnceUnlessAskedByHand) {
  _server.respond(200, kUpdateBody);
  check(false);
  QWidget* window = windowNamed(QStringLiteral("updateAvailable"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("updateAvailableTitle"))->text(), "Вышла новая версия");
  const auto rows = facts(window, QStringLiteral("updateAvailableFacts"));
  EXPECT_EQ(rows.value("Установлена"), "1.4.2.17");
  EXPECT_EQ(rows.value("На сайте"), "1.5.0.7");
  EXPECT_EQ(rows.value("Дата выпуска"), "2026-12-01");
  closeWith(window, QStringLiteral("updateAvailableLater"));
  // "Later" closes the window without opening an address.
  EXPECT_TRUE(_catcher.opened.isEmpty());

  check(false);  // the same version again, automatically: nothing is shown
  EXPECT_TRUE(noWindowFor(QStringLiteral("updateAvailable")));
  check(true);   // asked by hand: shown again
  window = windowNamed(QStringLiteral("updateAvailable"));
  ASSERT_NE(window, nullptr);
  closeWith(window, QStringLiteral("updateAvailableAction"));
  ASSERT_EQ(_catcher.opened.size(), 1);
  // The answer carries both a page and a download address; the page wins.
  EXPECT_EQ(_catcher.opened.front(), QUrl(QStringLiteral("https://example.invalid/quorl")));
}

TEST_F(UpdateWindowsTest, AnswerWithoutReleaseDateHasNoDateRow) {
  _server.respond(200, R"({"version":"2.0.0","fullVersion":"2.0.0","updateAvailable":true,"download":"http://example.invalid/s"})");
  check(false);
  QWidget* window = windowNamed(QStringLiteral("updateAvailable"));
  ASSERT_NE(window, nullptr);
  const auto rows = facts(window, QStringLiteral("updateAvailableFacts"));
  // Without a build number the version stands alone, with no trailing dot or zero.
  EXPECT_EQ(rows.value("На сайте"), "2.0.0");
  EXPECT_FALSE(rows.contains("Дата выпуска"));
  closeWith(window, QStringLiteral("updateAvailableAction"));
  ASSERT_EQ(_catcher.opened.size(), 1);  // no page: the download address opens
  EXPECT_EQ(_catcher.opened.front(), QUrl(QStringLiteral("http://example.invalid/s")));
}

TEST_F(UpdateWindowsTest, AddressesThatAreNotWebPagesAreNotOpened) {
  // A bare path, a local file, a scheme that is not the web's, and a web scheme with no host.
  for (const char* address : {"/tmp/setup.sh", "file:///etc/passwd", "ftp://example.invalid/setup", "https://"}) {
    SCOPED_TRACE(address);
    UpdateInfo info;
    info.version = QStringLiteral("9.9.9");
    info.download = QString::fromLatin1(address);
    info.updateAvailable = true;
    // Shown directly, past the checker and the announcer: the same version comes up four times,
    // and the announce-once rule would hide the repeats. The page stays empty, so the download
    // address is the one the action has to judge.
    showUpdateAvailable(_host.get(), info);
    QWidget* window = windowNamed(QStringLiteral("updateAvailable"));
    ASSERT_NE(window, nullptr);
    closeWith(window, QStringLiteral("updateAvailableAction"));
  }
  // Gives an opening that comes late the time to arrive before its absence is checked.
  QTest::qWait(50);
  EXPECT_TRUE(_catcher.opened.isEmpty());
}

TEST_F(UpdateWindowsTest, ManualCheckTellsItsOutcomeAndAnAutomaticOneStaysQuiet) {
  // A server error counts as a failed check, whatever its body holds.
  _server.respond(503, "{}");
  check(false);
  EXPECT_TRUE(noWindowFor(QStringLiteral("updateNotice")));
  check(true);
  QWidget* window = windowNamed(QStringLiteral("updateNotice"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("updateNoticeTitle"))->text(), "Проверка не удалась");
  // Compared with the checker's own text, so the wording of a failure can change without touching
  // this test.
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("updateNoticeBody"))->text(), _checker.failureText());
  const auto rows = facts(window, QStringLiteral("updateNoticeFacts"));
  EXPECT_EQ(rows.value("Установлена"), "1.4.2.17");
  EXPECT_EQ(rows.value("Собрано"), "05.03.2026, 07:04");
  closeWith(window, QStringLiteral("updateNoticeClose"));

  _server.respond(200, kNoUpdateBody);
  check(false);
  EXPECT_TRUE(noWindowFor(QStringLiteral("updateNotice")));
  check(true);
  window = windowNamed(QStringLiteral("updateNotice"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("updateNoticeTitle"))->text(), "Обновлений нет");
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("updateNoticeBody"))->text(), UpdateChecker::kNoUpdateText);
  closeWith(window, QStringLiteral("updateNoticeClose"));
  EXPECT_TRUE(noWindowFor(QStringLiteral("updateNotice"), 100));  // taken once
}

TEST_F(UpdateWindowsTest, UpdateButtonFollowsTheChecker) {
  // Shares the checker with the announcer: the button shows the state, the announcer opens the
  // windows.
  UpdateButton button(_checker);
  button.show();
  EXPECT_EQ(button.iconName(), UpdateButton::kIconCheck);
  EXPECT_EQ(button.accessibleName(), "Проверить обновления");
  EXPECT_TRUE(button.isEnabled());

  // Clicking runs a manual check; while it runs the button is disabled.
  _server.holdRequests(true);
  QTest::mouseClick(&button, Qt::LeftButton);
  // The click may return before the check has begun, so wait for it. The disabled state below has
  // to be read before the 300 ms timeout ends the check.
  ASSERT_TRUE(spinUntil([&] { return _checker.checking(); }));
  EXPECT_FALSE(button.isEnabled());
  EXPECT_EQ(button.iconName(), UpdateButton::kIconChecking);
  EXPECT_EQ(button.accessibleName(), "Проверяю обновления…");
  ASSERT_TRUE(spinUntil([&] { return !_checker.checking(); }));
  QWidget* notice = windowNamed(QStringLiteral("updateNotice"));  // the held request timed out
  ASSERT_NE(notice, nullptr);
  closeWith(notice, QStringLiteral("updateNoticeClose"));

  _server.holdRequests(false);
  _server.respond(200, kUpdateBody);
  QTest::mouseClick(&button, Qt::LeftButton);
  QWidget* announced = windowNamed(QStringLiteral("updateAvailable"));
  ASSERT_NE(announced, nullptr);
  closeWith(announced, QStringLiteral("updateAvailableLater"));
  // Putting the update off does not clear the mark; it is a later check that does.
  EXPECT_EQ(button.iconName(), UpdateButton::kIconAvailable);
  EXPECT_EQ(button.accessibleName(), "Доступна версия 1.5.0.7");
  EXPECT_TRUE(button.isActive());
  // Marked, it opens the window of the known update without asking the server.
  const auto asked = _server.requests().size();
  QTest::mouseClick(&button, Qt::LeftButton);
  announced = windowNamed(QStringLiteral("updateAvailable"));
  ASSERT_NE(announced, nullptr);
  EXPECT_EQ(_server.requests().size(), asked);
  closeWith(announced, QStringLiteral("updateAvailableLater"));

  // A later check without an update clears the mark.
  _server.respond(200, kNoUpdateBody);
  // An automatic check is enough, and the button has already changed when it returns.
  check(false);
  EXPECT_EQ(button.iconName(), UpdateButton::kIconCheck);
  EXPECT_FALSE(button.isActive());
}

TEST_F(UpdateWindowsTest, AboutWindowShowsTheBuildAndChecksByHand) {
  showAboutWindow(_host.get(), _checker);
  auto* about = waitForTopLevel<AboutDialog>(QStringLiteral("aboutWindow"));
  ASSERT_NE(about, nullptr);
  const auto rows = facts(about, QStringLiteral("aboutFacts"));
  EXPECT_EQ(rows.value("Версия"), "1.4.2 (сборка 17)");
  EXPECT_EQ(rows.value("Собрано"), "05.03.2026, 07:04");
  EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("aboutDescription"))->text(),
            "Терминал для COM-портов, RAW TCP и SSH-туннелей");

  // A press on the panel keeps it open; one beside the panel closes it.
  const QRect body = about->panel()->bodyRect().translated(about->panel()->mapTo(about, QPoint(0, 0)));
  // The body's corner is turned into the window's coordinates first. With the panel at (300, 200)
  // and its body at (10, 10) inside it, the press lands on (330, 230).
  QTest::mouseClick(about, Qt::LeftButton, {}, body.topLeft() + QPoint(20, 20));
  // Closing could take a few turns of the event loop, so a wrong close gets time to show.
  QTest::qWait(50);
  EXPECT_TRUE(about->isVisible());
  QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(spinUntil([&] { return findTopLevel(QStringLiteral("aboutWindow")) == nullptr; }));

  _server.respond(200, kNoUpdateBody);
  showAboutWindow(_host.get(), _checker);
  about = waitForTopLevel<AboutDialog>(QStringLiteral("aboutWindow"));
  ASSERT_NE(about, nullptr);
  QTest::mouseClick(about->checkButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return findTopLevel(QStringLiteral("aboutWindow")) == nullptr; }));
  QWidget* notice = windowNamed(QStringLiteral("updateNotice"));
  ASSERT_NE(notice, nullptr);
  // Opening the about window twice asked nothing; the one request is the button's.
  EXPECT_EQ(_server.requests().size(), 1);
  EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("updateNoticeTitle"))->text(), "Обновлений нет");
}

// The same buttons in their place in the real window, started as the application starts it.
// window() may be used only after start(), which creates the shell behind it.
class TopBarTools : public test::WindowFixture {};

TEST_F(TopBarTools, AboutButtonOpensTheAboutWindowAndTheUpdateButtonSitsBesideIt) {
  start();
  TopBar* bar = window()->topBar();
  ASSERT_NE(bar->updateButton(), nullptr);
  EXPECT_TRUE(bar->isAncestorOf(bar->updateButton()));
  EXPECT_FALSE(bar->updateButton()->accessibleName().isEmpty());
  QTest::mouseClick(bar->aboutButton(), Qt::LeftButton);
  auto* about = waitForTopLevel<AboutDialog>(QStringLiteral("aboutWindow"));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->size(), window()->size());  // it covers the window, so a press beside the panel closes it
  // reject() hides the dialog, and the pointer turns null once it is deleted. Waiting for that
  // keeps the dialog from outliving the test body.
  QPointer<AboutDialog> gone(about);
  about->reject();
  ASSERT_TRUE(spinUntil([&] { return gone.isNull(); }));  // its coroutine has finished with it
}

// What start-up loads, with the stamp the tests link (generated from a fixed SOURCE_DATE_EPOCH),
// is what the top bar and the about window show.
TEST_F(TopBarTools, HeaderAndAboutWindowShowTheStampedBuildTime) {
  const QDateTime stamped = QDateTime::fromSecsSinceEpoch(QUORL_TEST_STAMP_EPOCH);
  const QString built = stamped.toString(QStringLiteral("dd.MM.yyyy, HH:mm"));
  // The conversion gives local time, so the literal holds only where the offset is zero. At UTC+3
  // the same moment reads "02.01.2027, 19:07", and there the checks below rest on the computed
  // text.
  if (stamped.offsetFromUtc() == 0) {
    EXPECT_EQ(built, "02.01.2027, 16:07");
  }
  // Loaded before start(), so the window is built with the stamp already in place.
  BuildInfo::current() = QCoro::waitFor(BuildInfo::load());
  start();
  const QLabel* header = window()->topBar()->versionLabel();
  // Only the end is compared, which leaves the version in front of it free to change.
  EXPECT_TRUE(header->text().endsWith(QStringLiteral(" · ") + built)) << header->text().toStdString();
  EXPECT_TRUE(header->toolTip().endsWith(QStringLiteral("\nСобрано ") + built)) << header->toolTip().toStdString();

  QTest::mouseClick(window()->topBar()->aboutButton(), Qt::LeftButton);
  auto* about = waitForTopLevel<AboutDialog>(QStringLiteral("aboutWindow"));
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(facts(about, QStringLiteral("aboutFacts")).value("Собрано").toStdString(), built.toStdString());
  QPointer<AboutDialog> gone(about);
  about->reject();
  ASSERT_TRUE(spinUntil([&] { return gone.isNull(); }));
  // This fixture's TearDown leaves the build information alone, so the test puts it back itself.
  BuildInfo::current() = BuildInfo{};
}

}  // namespace
}  // namespace quorl
