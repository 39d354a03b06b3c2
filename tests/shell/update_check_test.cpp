// The update check against a real loopback HTTP server.
#include <QCoroTask>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "core/build_info.h"
#include "core/update_check.h"
#include "fixtures/http_server.h"

namespace quorl {
namespace {

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    qunsetenv("QUORL_UPDATE_TEST_CURRENT");
    BuildInfo::current() = BuildInfo{QStringLiteral("1.4.2"), QStringLiteral("17"), std::nullopt};
    options_.baseUrl = server_.baseUrl();
    checker_.setRequestOptions(options_);
  }
  void TearDown() override {
    qunsetenv("QUORL_UPDATE_TEST_CURRENT");
    BuildInfo::current() = BuildInfo{};
  }

  test::HttpServer server_;
  UpdateRequestOptions options_;
  UpdateChecker checker_;
};

// The failure text of a request, "" when it succeeded. (QCoro's waitFor never returns for a task
// that ends in an exception, so the exception is caught inside a coroutine.)
QCoro::Task<std::string> failureOf(UpdateRequestOptions options) {
  try {
    co_await fetchUpdateInfo(options);
  } catch (const UpdateError& e) {
    co_return std::string(e.what());
  }
  co_return std::string();
}

constexpr const char* kUpdateBody =
    R"({"version":"1.5.0","build":7.9,"fullVersion":"1.5.0+7","released":"2026-12-01",)"
    R"("page":"","download":"https://example.invalid/setup.exe","updateAvailable":true})";

TEST_F(UpdateCheckTest, RequestCarriesPathQueryAndHeaders) {
  server_.respond(200, kUpdateBody);
  const UpdateInfo info = QCoro::waitFor(fetchUpdateInfo(options_));
  EXPECT_EQ(info.versionText(), "1.5.0.7");  // a fractional build is cut to its integer part
  EXPECT_EQ(info.openUrl(), "https://example.invalid/setup.exe");
  EXPECT_TRUE(info.updateAvailable);

  ASSERT_EQ(server_.requests().size(), 1);
  const test::HttpRequest& request = server_.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/updates/quorl-terminal?current=1.4.2%2B17&lang=ru&os=" +
                                updatePlatformOs().toUtf8() + "&arch=" + updatePlatformArch().toUtf8());
  EXPECT_EQ(request.headers.value("user-agent"), "QUORL-Terminal/1.4.2+17");
  EXPECT_EQ(request.headers.value("accept"), "application/json");
}

TEST_F(UpdateCheckTest, EnvironmentOverridesTheReportedVersionUnlessEmpty) {
  server_.respond(200, "{}");
  qputenv("QUORL_UPDATE_TEST_CURRENT", "0.0.1");
  QCoro::waitFor(fetchUpdateInfo(options_));
  qputenv("QUORL_UPDATE_TEST_CURRENT", "");
  QCoro::waitFor(fetchUpdateInfo(options_));
  ASSERT_EQ(server_.requests().size(), 2);
  EXPECT_TRUE(server_.requests()[0].target.contains("current=0.0.1&"));
  EXPECT_EQ(server_.requests()[0].headers.value("user-agent"), "QUORL-Terminal/0.0.1");
  EXPECT_EQ(server_.requests()[1].headers.value("user-agent"), "QUORL-Terminal/1.4.2+17");
}

TEST_F(UpdateCheckTest, FailuresOfTheRequest) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    const char* error;  // expected start of the failure text
  };
  const Case cases[] = {
      {"server error", 503, "{}", "HTTP 503"},
      {"not JSON", 200, "{\"version\": ", "the answer is not JSON"},
      {"not an object", 200, "[1]", "the answer is not a JSON object"},
      {"wrong type", 200, R"({"updateAvailable": "yes"})", "\"updateAvailable\""},
      {"wrong type of text", 200, R"({"version": 2})", "\"version\""},
      {"not UTF-8", 200, "{\"version\": \"\xff\"}", "the answer is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.respond(c.status, c.body);
    const std::string failure = QCoro::waitFor(failureOf(options_));
    EXPECT_TRUE(!failure.empty() && failure.starts_with(c.error)) << "failure: " << failure;
  }
}

TEST_F(UpdateCheckTest, SlowServerHitsTheResponseTimeOut) {
  server_.holdRequests(true);
  options_.responseTimeoutMs = 300;
  EXPECT_EQ(QCoro::waitFor(failureOf(options_)), "response time-out");
}

TEST_F(UpdateCheckTest, AutomaticCheckAnnouncesOnceManualEveryTime) {
  server_.respond(200, kUpdateBody);
  QCoro::waitFor(checker_.check());
  ASSERT_TRUE(checker_.availableUpdate());
  EXPECT_EQ(checker_.takePending()->fullVersion, "1.5.0+7");
  EXPECT_FALSE(checker_.takePending());  // taken once

  QCoro::waitFor(checker_.check());
  EXPECT_FALSE(checker_.takePending());  // already announced in this run
  EXPECT_TRUE(checker_.availableUpdate());

  QCoro::waitFor(checker_.check(true));
  EXPECT_TRUE(checker_.takePending());  // a manual check announces again
  EXPECT_FALSE(checker_.takeNotice());
}

TEST_F(UpdateCheckTest, NoUpdateAndFailureNoticesOnlyForManualChecks) {
  server_.respond(200, R"({"version":"1.4.2"})");  // "updateAvailable" absent: no update
  QCoro::waitFor(checker_.check());
  EXPECT_FALSE(checker_.takeNotice());
  QCoro::waitFor(checker_.check(true));
  EXPECT_EQ(checker_.takeNotice(), (UpdateChecker::Notice{"Обновлений нет: у вас последняя версия.", true}));

  server_.respond(200, kUpdateBody);
  QCoro::waitFor(checker_.check());
  ASSERT_TRUE(checker_.availableUpdate());
  server_.respond(503, "");
  QCoro::waitFor(checker_.check());
  EXPECT_FALSE(checker_.takeNotice());
  EXPECT_TRUE(checker_.availableUpdate());  // a failed check keeps what was found
  QCoro::waitFor(checker_.check(true));
  EXPECT_EQ(checker_.takeNotice(),
            (UpdateChecker::Notice{"Не удалось связаться с сайтом 127.0.0.1.\n"
                                   "Проверьте подключение к интернету и попробуйте ещё раз.",
                                   false}));
}

TEST_F(UpdateCheckTest, SecondCheckDuringACheckIsIgnoredAndObserversSeeBothEdges) {
  server_.respond(200, kUpdateBody);
  QList<bool> seen;
  QObject::connect(&checker_, &UpdateChecker::changed, [&] { seen.append(checker_.checking()); });
  auto first = checker_.check();
  QCoro::waitFor(checker_.check(true));  // returns at once: the first check is still running
  EXPECT_TRUE(checker_.checking());
  QCoro::waitFor(std::move(first));
  EXPECT_EQ(seen, (QList<bool>{true, false}));
  EXPECT_EQ(server_.requests().size(), 1);
}

TEST(OpenInBrowser, OnlyAbsoluteWebAddressesAreOpened) {
  QList<QUrl> opened;
  setBrowserOpener([&](const QUrl& url) { opened.append(url); });
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.invalid/quorl", true},
      {"http://example.invalid/dl?x=1", true},
      {"", false},
      {"/home/user/setup.sh", false},
      {"file:///etc/passwd", false},
      {"C:\\setup.exe", false},
      {"javascript:alert(1)", false},
      {"example.invalid/page", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openInBrowser(c.url), c.opens) << c.url;
  EXPECT_EQ(opened.size(), 2);
  setBrowserOpener(nullptr);
}

}  // namespace
}  // namespace quorl
