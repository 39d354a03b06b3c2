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

// Gives each test its own loopback server, request options and checker. The current BuildInfo and
// the environment variable belong to the whole process, so they are set to known values before a
// test and put back after it; otherwise one test's version would show up in another's requests.
// Tests of a single request pass `_options` to fetchUpdateInfo(), while those about announcements
// go through `_checker`.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without its
    // server.
    ASSERT_TRUE(_server.start());
    // A value left in the developer's shell would replace the version that the tests expect.
    qunsetenv("QUORL_UPDATE_TEST_CURRENT");
    BuildInfo::current() = BuildInfo{QStringLiteral("1.4.2"), QStringLiteral("17"), std::nullopt};
    _options.baseUrl = _server.baseUrl();
    _checker.setRequestOptions(_options);
  }
  void TearDown() override {
    qunsetenv("QUORL_UPDATE_TEST_CURRENT");
    BuildInfo::current() = BuildInfo{};
  }

  test::HttpServer _server;
  UpdateRequestOptions _options;
  UpdateChecker _checker;
};

// The failure text of a request, "" when it succeeded. (QCoro's waitFor never returns for a task
// that ends in an exception, so the exception is caught inside a coroutine.)
QCoro::Task<std::string> failureOf(UpdateRequestOptions options) {
  try {
    // The options are a by-value parameter, so the coroutine keeps its own copy while it is
    // suspended here. Only UpdateError is turned into text; another exception would still leave
    // the task.
    co_await fetchUpdateInfo(options);
  } catch (const UpdateError& e) {
    co_return std::string(e.what());
  }
  co_return std::string();
}

// The page is empty, so the address to open has to come from "download". The build is fractional
// to show that it is cut to 7.
constexpr const char* kUpdateBody =
    R"({"version":"1.5.0","build":7.9,"fullVersion":"1.5.0+7","released":"2026-12-01",)"
    R"("page":"","download":"https://example.invalid/setup.exe","updateAvailable":true})";

TEST_F(UpdateCheckTest, RequestCarriesPathQueryAndHeaders) {
  _server.respond(200, kUpdateBody);
  const UpdateInfo info = QCoro::waitFor(fetchUpdateInfo(_options));
  EXPECT_EQ(info.versionText(), "1.5.0.7");  // a fractional build is cut to its integer part
  EXPECT_EQ(info.openUrl(), "https://example.invalid/setup.exe");
  EXPECT_TRUE(info.updateAvailable);

  // Fatal on purpose: first() on an empty list is not allowed.
  ASSERT_EQ(_server.requests().size(), 1);
  const test::HttpRequest& request = _server.requests().first();
  EXPECT_EQ(request.method, "GET");
  // The "+" of 1.4.2+17 must travel as %2B, because a bare "+" in a query is commonly read as a
  // space. System and architecture come from the program's own functions, so the test holds on
  // each platform.
  EXPECT_EQ(request.target, "/api/updates/quorl-terminal?current=1.4.2%2B17&lang=ru&os=" +
                                updatePlatformOs().toUtf8() + "&arch=" + updatePlatformArch().toUtf8());
  EXPECT_EQ(request.headers.value("user-agent"), "QUORL-Terminal/1.4.2+17");
  EXPECT_EQ(request.headers.value("accept"), "application/json");
}

TEST_F(UpdateCheckTest, EnvironmentOverridesTheReportedVersionUnlessEmpty) {
  // An object without any fields is a valid answer, so neither request fails on its body.
  _server.respond(200, "{}");
  qputenv("QUORL_UPDATE_TEST_CURRENT", "0.0.1");
  QCoro::waitFor(fetchUpdateInfo(_options));
  // Set but empty counts as not set, and the second request reports 1.4.2+17 again.
  qputenv("QUORL_UPDATE_TEST_CURRENT", "");
  QCoro::waitFor(fetchUpdateInfo(_options));
  ASSERT_EQ(_server.requests().size(), 2);
  // The closing "&" pins the whole value; without it "0.0.1+17" would match too.
  EXPECT_TRUE(_server.requests()[0].target.contains("current=0.0.1&"));
  EXPECT_EQ(_server.requests()[0].headers.value("user-agent"), "QUORL-Terminal/0.0.1");
  EXPECT_EQ(_server.requests()[1].headers.value("user-agent"), "QUORL-Terminal/1.4.2+17");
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
      {"not JSON", 200, "{\"version\": ", "the answer is not JSON: JSON оборван"},
      {"number past a double", 200, "{\"build\": 1e400}", "the answer is not JSON: число вне допустимого диапазона"},
      {"nested too deep", 200, "{\"page\": " + QByteArray(200, '[') + QByteArray(200, ']') + "}",
       "the answer is not JSON: JSON вложен глубже 128 уровней"},
      {"not an object", 200, "[1]", "the answer is not a JSON object"},
      {"wrong type", 200, R"({"updateAvailable": "yes"})", "\"updateAvailable\""},
      {"wrong type of text", 200, R"({"version": 2})", "\"version\""},
      {"not UTF-8", 200, "{\"version\": \"\xff\"}", "the answer is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _server.respond(c.status, c.body);
    const std::string failure = QCoro::waitFor(failureOf(_options));
    EXPECT_TRUE(!failure.empty() && failure.starts_with(c.error)) << "failure: " << failure;
  }
}

TEST_F(UpdateCheckTest, SlowServerHitsTheResponseTimeOut) {
  _server.holdRequests(true);
  // This limit covers the wait for an answer to begin; its text differs from that of the overall
  // deadline, "request time-out".
  _options.responseTimeoutMs = 300;
  EXPECT_EQ(QCoro::waitFor(failureOf(_options)), "response time-out");
}

// An answer past the size limit fails the request, whether its length is declared up front or
// only shows while it is read; one just within the limit is read.
TEST_F(UpdateCheckTest, AnAnswerPastTheSizeLimitFails) {
  const auto answerOf = [](qsizetype bytes) {
    QByteArray body = R"({"version":"1.5.0","pad":")";
    const QByteArray end = R"("})";
    // Pads the value so that the body has exactly `bytes` bytes. The fixed parts take 26 and 2, so
    // 65536 bytes need 65508 times "x". `bytes` must be at least 28.
    body += QByteArray(bytes - body.size() - end.size(), 'x') + end;
    return body;
  };
  // 1 << 20 is 1048576 bytes, sixteen times the limit. 64 * 1024 is 65536, the limit itself, which
  // must still pass.
  const struct {
    const char* name;
    qsizetype bytes;
    bool declared;
    const char* failure;
  } cases[] = {
      {"declared", 1 << 20, true, "the answer is larger than 65536 bytes"},
      {"undeclared", 1 << 20, false, "the answer is larger than 65536 bytes"},
      {"just within, undeclared", 64 * 1024, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _server.respond(200, answerOf(c.bytes));
    // Without a declared length the size shows only by counting what arrives, which is the second
    // way to hit the limit.
    _server.omitContentLength(!c.declared);
    EXPECT_EQ(QCoro::waitFor(failureOf(_options)), c.failure);
  }
}

// A server that answers at once but trickles its body is given up at the overall deadline.
TEST_F(UpdateCheckTest, ATricklingAnswerHitsTheOverallDeadline) {
  _server.respond(200, R"({"version":"1.5.0","updateAvailable":false,"released":"2026-12-01"})");
  _server.trickleBody(100);  // about 7 s for the whole body
  // The answer begins at once, so this limit must not fire although the body takes far longer than
  // 400 ms. The overall 1500 ms end the request long before its 67 bytes are through.
  _options.responseTimeoutMs = 400;
  _options.totalTimeoutMs = 1500;
  EXPECT_EQ(QCoro::waitFor(failureOf(_options)), "request time-out");
}

// "build" outside 0..INT_MAX reads as absent, never as an overflowing conversion.
TEST_F(UpdateCheckTest, BuildNumbersOutOfRangeReadAsAbsent) {
  // The fraction is cut before the upper bound applies: 2147483647.9 is still INT_MAX, while
  // 2147483648 is one too many. Converting a double such as 1e300 straight to int would be
  // undefined behaviour. 0.5 becomes 0, the same value as an absent build.
  const struct {
    const char* build;
    qint64 expected;
  } cases[] = {
      {"2147483647", 2147483647}, {"2147483648", 0},     {"-1", 0},
      {"-7.5", 0},                {"1e300", 0},          {"-1e300", 0},
      {"18446744073709551615", 0}, {"9223372036854775808", 0}, {"2147483647.9", 2147483647},
      {"0.5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.build);
    // The text is inserted without quotes so that it arrives as a JSON number; as a string it
    // would fail as a wrong type.
    _server.respond(200, QByteArray(R"({"version":"1.5.0","build":)") + c.build + "}");
    const UpdateInfo info = QCoro::waitFor(fetchUpdateInfo(_options));
    EXPECT_EQ(info.build, c.expected);
  }
}

TEST_F(UpdateCheckTest, AutomaticCheckAnnouncesOnceManualEveryTime) {
  _server.respond(200, kUpdateBody);
  QCoro::waitFor(_checker.check());
  // availableUpdate() lasts, whereas takePending() hands the announcement over and clears it. The
  // steps below depend on this difference.
  ASSERT_TRUE(_checker.availableUpdate());
  EXPECT_EQ(_checker.takePending()->fullVersion, "1.5.0+7");
  EXPECT_FALSE(_checker.takePending());  // taken once

  QCoro::waitFor(_checker.check());
  EXPECT_FALSE(_checker.takePending());  // already announced in this run
  EXPECT_TRUE(_checker.availableUpdate());

  QCoro::waitFor(_checker.check(true));
  EXPECT_TRUE(_checker.takePending());  // a manual check announces again
  // A manual check that finds an update answers through the announcement, so no notice comes on
  // top of it.
  EXPECT_FALSE(_checker.takeNotice());
}

TEST_F(UpdateCheckTest, NoUpdateAndFailureNoticesOnlyForManualChecks) {
  _server.respond(200, R"({"version":"1.4.2"})");  // "updateAvailable" absent: no update
  QCoro::waitFor(_checker.check());
  EXPECT_FALSE(_checker.takeNotice());
  QCoro::waitFor(_checker.check(true));
  // The flag is true for this good outcome and false for the failure notice further down.
  EXPECT_EQ(_checker.takeNotice(), (UpdateChecker::Notice{"Обновлений нет: у вас последняя версия.", true}));

  _server.respond(200, kUpdateBody);
  QCoro::waitFor(_checker.check());
  ASSERT_TRUE(_checker.availableUpdate());
  // From here the server fails, after an update has been found, so the next checks show what a
  // failure leaves in place.
  _server.respond(503, "");
  QCoro::waitFor(_checker.check());
  EXPECT_FALSE(_checker.takeNotice());
  EXPECT_TRUE(_checker.availableUpdate());  // a failed check keeps what was found
  QCoro::waitFor(_checker.check(true));
  // An HTTP error gives the same text as an unreachable site. The host is named without its port.
  EXPECT_EQ(_checker.takeNotice(),
            (UpdateChecker::Notice{"Не удалось связаться с сайтом 127.0.0.1.\n"
                                   "Проверьте подключение к интернету и попробуйте ещё раз.",
                                   false}));
}

TEST_F(UpdateCheckTest, SecondCheckDuringACheckIsIgnoredAndObserversSeeBothEdges) {
  _server.respond(200, kUpdateBody);
  QList<bool> seen;
  QObject::connect(&_checker, &UpdateChecker::changed, [&] { seen.append(_checker.checking()); });
  // check() runs up to its first suspension before it returns, so checking() is already true when
  // the second call arrives.
  auto first = _checker.check();
  QCoro::waitFor(_checker.check(true));  // returns at once: the first check is still running
  EXPECT_TRUE(_checker.checking());
  QCoro::waitFor(std::move(first));
  // Two changes only: the ignored check emits nothing, and its being manual does not let it
  // through.
  EXPECT_EQ(seen, (QList<bool>{true, false}));
  EXPECT_EQ(_server.requests().size(), 1);
}

TEST(OpenInBrowser, OnlyAbsoluteWebAddressesAreOpened) {
  QList<QUrl> opened;
  // Replaces the opener for the whole process, so the test starts no browser and can see which
  // addresses get that far.
  setBrowserOpener([&](const QUrl& url) { opened.append(url); });
  // Refused are addresses without a scheme and those whose scheme is not http or https, such as
  // file: and javascript:.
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
  // The refused addresses must not only return false but also never reach the opener.
  EXPECT_EQ(opened.size(), 2);
  // The opener refers to the local list, so it has to be removed before this function returns.
  setBrowserOpener(nullptr);
}

}  // namespace
}  // namespace quorl
