// The application state holders over a real storage service in a temporary directory.
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>

#include "providers/app_state.h"
#include "providers/book_notifier.h"
#include "providers/layout_notifier.h"
#include "providers/serial_ports_notifier.h"
#include "providers/sessions_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "services/storage_service.h"
#include "session/session_controller.h"

namespace quorl {
namespace {

class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_home.isValid());
    qputenv("XDG_DATA_HOME", _home.path().toUtf8());
    _dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  }

  std::unique_ptr<AppState> make(Json doc) {
    _storage = std::make_shared<StorageService>();
    return std::make_unique<AppState>(_storage, std::move(doc));
  }

  static Json sessionItem(const std::string& id, const std::string& title) {
    return Json{{"id", id}, {"title", title}, {"connection", {{"kind", "tcpClient"}, {"port", 1}}}};
  }
  static Json threeSessions(Json activeIndex) {
    return Json{{"activeIndex", activeIndex},
                {"sessions", {sessionItem("a", "A"), sessionItem("b", "B"), sessionItem("c", "C")}}};
  }
  static std::vector<std::string> titles(const SessionsState& state) {
    std::vector<std::string> out;
    for (const auto& s : state.sessions) out.push_back(s->title());
    return out;
  }
  static Json bookEntry(const std::string& id) { return Json{{"id", id}, {"name", "entry " + id}}; }

  QTemporaryDir _home;
  QString _dir;
  std::shared_ptr<StorageService> _storage;
};

TEST_F(AppStateTest, BootSnapshotMustBeProvided) {
  AppState state;
  try {
    state.bootSnapshot();
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "bootSnapshotProvider must be overridden");
  }
}

TEST_F(AppStateTest, ActiveIndexIsBroughtIntoRange) {
  const struct {
    Json doc;
    int active;
  } cases[] = {
      {Json::object(), -1},
      {threeSessions(7), 2},
      {threeSessions(-5), 0},
      {threeSessions(nullptr), 0},
      {Json{{"sessions", {sessionItem("a", "A"), 5, "x", sessionItem("b", "B")}}}, 0},
  };
  for (const auto& c : cases) {
    auto app = make(c.doc);
    EXPECT_EQ(app->sessions().state().activeIndex, c.active) << c.doc.dump();
    EXPECT_EQ(app->activeSession() == nullptr, c.active < 0);
    EXPECT_TRUE(app->damage().isEmpty());
  }
  auto app = make(Json{{"sessions", {sessionItem("a", "A"), 5, "x", sessionItem("b", "B")}}});
  EXPECT_EQ(titles(app->sessions().state()), (std::vector<std::string>{"A", "B"}));
}

TEST_F(AppStateTest, ClosingTabsFollowsTheIndexRules) {
  const struct {
    int active;
    int close;
    int expectedActive;
    std::vector<std::string> remaining;
    const char* activeTitle;
  } cases[] = {
      {2, 2, 1, {"A", "B"}, "B"},  // the active last tab: the new last becomes active
      {1, 0, 1, {"B", "C"}, "C"},  // an earlier tab: the index stays, the next tab takes it
      {0, 1, 0, {"A", "C"}, "A"},
  };
  for (const auto& c : cases) {
    auto app = make(threeSessions(c.active));
    SessionsNotifier& sessions = app->sessions();
    SessionController* closing = sessions.state().sessions[c.close].get();
    QPointer<SessionController> watch(closing);
    QList<std::vector<std::string>> published;
    QObject::connect(&sessions, &SessionsNotifier::changed, [&] { published.append(titles(sessions.state())); });
    QCoro::waitFor(sessions.closeSession(closing));
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(titles(sessions.state()), c.remaining);
    EXPECT_EQ(sessions.state().activeIndex, c.expectedActive);
    EXPECT_EQ(app->activeSession()->title(), c.activeTitle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 2000)) << "the closed session was not deleted";
  }
  auto app = make(Json{{"sessions", {sessionItem("a", "A")}}});
  QCoro::waitFor(app->sessions().closeSession(app->activeSession()));
  EXPECT_EQ(app->sessions().state().activeIndex, -1);
  EXPECT_EQ(app->activeSession(), nullptr);
}

TEST_F(AppStateTest, CloseSessionPublishesBeforeTheDisconnectFinishes) {
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
  Json item = sessionItem("a", "A");
  item["connection"]["port"] = peer.serverPort();
  auto app = make(Json{{"sessions", {item}}});
  SessionController* session = app->activeSession();
  QCoro::waitFor(session->openLink());
  ASSERT_TRUE(QTest::qWaitFor([&] { return session->linkStatus().state == LinkState::connected; }, 5000));

  bool publishedWhileLinked = false;
  QObject::connect(&app->sessions(), &SessionsNotifier::changed, [&] {
    publishedWhileLinked = session->linkStatus().state == LinkState::connected;
  });
  QCoro::waitFor(app->sessions().closeSession(session));
  EXPECT_TRUE(publishedWhileLinked);
}

TEST_F(AppStateTest, SetActiveAndAddAndDuplicate) {
  auto app = make(threeSessions(0));
  SessionsNotifier& sessions = app->sessions();
  QSignalSpy changes(&sessions, &SessionsNotifier::changed);

  sessions.setActive(0);  // the current index: nothing happens
  sessions.setActive(3);  // out of range
  sessions.setActive(-1);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(_storage->hasPendingSave());
  sessions.setActive(1);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(_storage->hasPendingSave());

  SessionController* added = sessions.addSession(SessionKind::tcpServer);
  EXPECT_EQ(added->title(), "TCP-сервер");
  EXPECT_EQ(added->connection(), ConnectionConfig(TcpServerConfig{}));
  EXPECT_EQ(sessions.state().activeIndex, 3);
  EXPECT_EQ(QUuid::fromString(QString::fromStdString(added->id())).version(), QUuid::Random);

  SessionController& source = *sessions.state().sessions[0];
  source.setTitle("COM3");
  SessionController* copy = sessions.duplicate(source);
  EXPECT_EQ(copy->title(), "COM3 (копия)");
  EXPECT_NE(copy->id(), source.id());
  EXPECT_EQ(copy->connection(), source.connection());
  EXPECT_EQ(sessions.state().activeIndex, 4);
  EXPECT_EQ(sessions.state().active(), copy);
  EXPECT_EQ(copy->linkStatus().state, LinkState::idle);
}

TEST_F(AppStateTest, BookOperations) {
  auto app = make(Json{{"book", {bookEntry("1"), bookEntry("2"), "skip", bookEntry("3"), bookEntry("4")}}});
  BookNotifier& book = app->book();
  auto ids = [&] {
    std::string out;
    for (const auto& e : book.entries()) out += e.id;
    return out;
  };
  EXPECT_EQ(ids(), "1234");
  book.reorder(0, 3);
  EXPECT_EQ(ids(), "2341");
  book.reorder(3, 0);
  EXPECT_EQ(ids(), "1234");

  QSignalSpy changes(&book, &BookNotifier::changed);
  BookEntry unknown = book.entries()[0];
  unknown.id = "nope";
  QCoro::waitFor(_storage->flush());
  book.replace(unknown);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(_storage->hasPendingSave());

  BookEntry renamed = book.entries()[1].copyWith("второй", "заметка");
  book.replace(renamed);
  EXPECT_EQ(book.entries()[1].name, "второй");
  book.remove("3");
  EXPECT_EQ(ids(), "124");
  book.remove("nothing");  // publishes and persists all the same
  EXPECT_EQ(changes.count(), 3);

  SessionController* session = app->sessions().addSession(SessionKind::tcpClient);
  BookEntry saved = app->sessions().bookmark(*session);
  EXPECT_EQ(book.entries().back(), saved);
  EXPECT_EQ(saved.connection, session->connection());
}

TEST_F(AppStateTest, LayoutAndTheme) {
  const struct {
    Json ui;
    bool settings, macros;
  } layouts[] = {
      {nullptr, true, true},
      {"panels", true, true},
      {Json{{"showSettings", false}}, false, true},
      {Json{{"showSettings", true}, {"showMacros", false}}, true, false},
  };
  for (const auto& c : layouts) {
    auto app = make(c.ui.is_null() ? Json::object() : Json{{"ui", c.ui}});
    EXPECT_EQ(app->layout().value().showSettings, c.settings) << c.ui.dump();
    EXPECT_EQ(app->layout().value().showMacros, c.macros) << c.ui.dump();
  }
  auto app = make(Json{{"themeMode", "system"}});
  app->layout().toggleMacros();
  EXPECT_EQ(app->layout().value(), (LayoutState{true, false}));
  EXPECT_EQ(app->themeMode().value(), ThemeMode::system);
  app->themeMode().toggle();
  EXPECT_EQ(app->themeMode().value(), ThemeMode::dark);
  app->themeMode().toggle();
  EXPECT_EQ(app->themeMode().value(), ThemeMode::light);
  EXPECT_EQ(make(Json{{"themeMode", "Light"}})->themeMode().value(), ThemeMode::dark);
}

TEST_F(AppStateTest, PersistWritesTheDocumentInKeyOrder) {
  auto app = make(Json{{"sessions", {sessionItem("a", "A")}}, {"book", {bookEntry("1")}}});
  app->sessions();
  app->themeMode().set(ThemeMode::light);
  QCoro::waitFor(app->sessions().flush());
  Json written = QCoro::waitFor(_storage->load());
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "themeMode", "activeIndex", "ui", "book", "sessions"}));
  EXPECT_EQ(written["themeMode"], "light");
  EXPECT_EQ(written["sessions"][0]["id"], "a");
  EXPECT_EQ(written["book"][0]["id"], "1");

  app->sessions().windowBounds = QRectF(10, 20, 800.5, 600);
  app->sessions().persist();
  QCoro::waitFor(app->sessions().flush());
  written = QCoro::waitFor(_storage->load());
  keys.clear();
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "themeMode", "activeIndex", "ui", "book", "window", "sessions"}));
  EXPECT_EQ(written["window"], (Json{{"x", 10.0}, {"y", 20.0}, {"width", 800.5}, {"height", 600.0}}));
  EXPECT_TRUE(written["window"]["x"].is_number_float());
}

TEST_F(AppStateTest, DamagedValuesAreSkippedAndTheDocumentIsKeptAside) {
  Json doc = {{"activeIndex", "2"},
              {"ui", {{"showSettings", 0}}},
              {"book", {bookEntry("1"), {{"id", "2"}, {"name", 42}}}},
              {"sessions", {sessionItem("a", "A"), {{"id", "b"}, {"title", 7}}, sessionItem("c", "C")}}};
  auto app = make(doc);
  EXPECT_EQ(titles(app->sessions().state()), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(app->sessions().state().activeIndex, 0);
  EXPECT_EQ(app->book().entries().size(), 1u);
  EXPECT_EQ(app->layout().value(), LayoutState{});
  EXPECT_EQ(app->damage().size(), 4);

  app->themeMode().toggle();
  QCoro::waitFor(app->sessions().flush());
  const QStringList kept = QDir(_dir).entryList({"workspace.json.broken-*"}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  QFile copy(QDir(_dir).filePath(kept.first()));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(Json::parse(copy.readAll().toStdString()), doc);
}

}  // namespace
}  // namespace quorl

namespace quorl {
namespace {

TEST(SerialPortsTest, ListedAtOnceThenEveryThreeSecondsOnlyWhileObserved) {
  std::atomic<int> calls = 0;
  std::vector<SerialPortInfo> present{{"/dev/ttyUSB0", "USB Serial", std::nullopt, 0x0403, 0x6001}};
  std::mutex lock;
  SerialPortsNotifier ports([&] {
    ++calls;
    std::lock_guard guard(lock);
    return present;
  });
  EXPECT_EQ(calls, 0);  // nothing is listed before anyone looks

  QSignalSpy changes(&ports, &SerialPortsNotifier::changed);
  auto first = ports.observe();
  auto second = ports.observe();
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 5000));
  EXPECT_EQ(ports.ports(), present);
  EXPECT_EQ(calls, 1);

  {
    std::lock_guard guard(lock);
    present.push_back({"/dev/ttyACM0", "", std::nullopt, std::nullopt, std::nullopt});
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 2; }, SerialPortsNotifier::kRefreshMs + 3000));
  EXPECT_EQ(ports.ports().size(), 2u);

  first.reset();
  EXPECT_TRUE(ports.observed());
  second.reset();
  EXPECT_FALSE(ports.observed());
  const int before = calls;
  QTest::qWait(SerialPortsNotifier::kRefreshMs + 500);
  EXPECT_EQ(calls, before);  // the periodic listing stopped with the last observer
}

}  // namespace
}  // namespace quorl
