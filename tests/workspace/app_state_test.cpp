// The application state holders over a real storage service in a temporary directory, and the
// SSH secrets on their way between the records and the workspace file (in-memory keys).
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <sodium.h>
#include <atomic>
#include <functional>
#include <mutex>

#include "providers/app_state.h"
#include "providers/book_notifier.h"
#include "providers/layout_notifier.h"
#include "providers/serial_ports_notifier.h"
#include "providers/sessions_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "services/secret_store.h"
#include "services/storage_service.h"
#include "session/session_controller.h"

namespace quorl {
namespace {

// Each test gets its own data folder. make() builds an AppState from a document handed over in
// memory; what the state then saves goes through a real StorageService into that folder, where
// tests can read it back.
class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_home.isValid());
    // Must come before the path is asked for and before any StorageService exists, since
    // QStandardPaths takes the data folder from this variable on Linux. Set later, the paths would
    // point at the user's own folder.
    qputenv("XDG_DATA_HOME", _home.path().toUtf8());
    _dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  }

  // The document is given directly and is not read from disk, so a test that depends on how the
  // file was loaded has to build its state by hand. Each call makes a new storage service and
  // replaces _storage, which therefore belongs to the most recent state. Without a key provider
  // the state gets an empty one in memory.
  std::unique_ptr<AppState> make(Json doc, std::shared_ptr<SecretKeyProvider> keys = nullptr) {
    _storage = std::make_shared<StorageService>();
    auto secrets = std::make_shared<SecretStore>(keys ? std::move(keys) : std::make_shared<MemoryKeyProvider>());
    return std::make_unique<AppState>(_storage, std::move(doc), std::move(secrets));
  }

  static Json sessionItem(const std::string& id, const std::string& title) {
    return Json{{"id", id}, {"title", title}, {"connection", {{"kind", "tcpClient"}, {"port", 1}}}};
  }
  // The index is a Json value rather than an int so that cases can also store null.
  static Json threeSessions(Json activeIndex) {
    return Json{{"activeIndex", activeIndex},
                {"sessions", {sessionItem("a", "A"), sessionItem("b", "B"), sessionItem("c", "C")}}};
  }
  static std::vector<std::string> titles(const SessionsState& state) {
    std::vector<std::string> out;
    for (const auto& s : state.sessions) out.push_back(s->title());
    return out;
  }
  // Has no connection, and the book still accepts it: the book test counts such entries as loaded.
  static Json bookEntry(const std::string& id) { return Json{{"id", id}, {"name", "entry " + id}}; }

  // Declared first and so destroyed last: the storage service lets go of the folder before the
  // folder is deleted.
  QTemporaryDir _home;
  QString _dir;
  std::shared_ptr<StorageService> _storage;
};

TEST_F(AppStateTest, BootSnapshotMustBeProvided) {
  // A state built without a document has no snapshot to give. Asking for it must throw instead of
  // returning an empty one, and the message is compared word for word, which is why this is a try
  // block.
  AppState state;
  try {
    state.bootSnapshot();
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "bootSnapshotProvider must be overridden");
  }
}

TEST_F(AppStateTest, ActiveIndexIsBroughtIntoRange) {
  // With three tabs, 7 comes down to the last index 2, while -5 and null become 0. With no tabs
  // the index is -1. In the last document the number and the text among the tabs are skipped,
  // which leaves A and B.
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
    // List items that are not objects at all are passed over silently. Only an object with a value
    // of the wrong type counts as damage, as the test of damaged values shows.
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
    // Closing deletes the controller, so the raw pointer must not be used after closeSession().
    // The QPointer can still be asked whether the object is gone.
    QPointer<SessionController> watch(closing);
    QList<std::vector<std::string>> published;
    // Keeps the tab list as it stood at each signal. Exactly one entry afterwards means that the
    // removal and the new active index were published together, not in two steps.
    QObject::connect(&sessions, &SessionsNotifier::changed, [&] { published.append(titles(sessions.state())); });
    QCoro::waitFor(sessions.closeSession(closing));
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(titles(sessions.state()), c.remaining);
    EXPECT_EQ(sessions.state().activeIndex, c.expectedActive);
    EXPECT_EQ(app->activeSession()->title(), c.activeTitle);
    // The deletion may come only after the coroutine has finished, so the event loop is given up
    // to two seconds for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 2000)) << "the closed session was not deleted";
  }
  // Closing the only tab leaves no valid index: it becomes -1 and there is no active session.
  auto app = make(Json{{"sessions", {sessionItem("a", "A")}}});
  QCoro::waitFor(app->sessions().closeSession(app->activeSession()));
  EXPECT_EQ(app->sessions().state().activeIndex, -1);
  EXPECT_EQ(app->activeSession(), nullptr);
}

TEST_F(AppStateTest, CloseSessionPublishesBeforeTheDisconnectFinishes) {
  QTcpServer peer;
  // Port 0 lets the system choose a free port. The stored session is then pointed at it, in place
  // of the port 1 that sessionItem() writes.
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
  Json item = sessionItem("a", "A");
  item["connection"]["port"] = peer.serverPort();
  auto app = make(Json{{"sessions", {item}}});
  SessionController* session = app->activeSession();
  QCoro::waitFor(session->openLink());
  ASSERT_TRUE(QTest::qWaitFor([&] { return session->linkStatus().state == LinkState::connected; }, 5000));

  bool publishedWhileLinked = false;
  // The slot runs directly inside the emission, so it sees the link exactly as it is at the moment
  // the shorter tab list is published. The session still exists then, because the list is
  // published before the link is taken down.
  QObject::connect(&app->sessions(), &SessionsNotifier::changed, [&] {
    publishedWhileLinked = session->linkStatus().state == LinkState::connected;
  });
  QCoro::waitFor(app->sessions().closeSession(session));
  // True only if the tab disappeared while the link was still up. Were the order reversed, a slow
  // disconnect would keep a closed tab on screen.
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
  // A rejected or unchanged index must not even schedule a save; the valid change below does both,
  // publish and schedule.
  EXPECT_FALSE(_storage->hasPendingSave());
  sessions.setActive(1);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(_storage->hasPendingSave());

  // A new tab is appended and made active: after three tabs its index is 3. It starts with the
  // default settings of its kind and a random (version 4) UUID as its id.
  SessionController* added = sessions.addSession(SessionKind::tcpServer);
  EXPECT_EQ(added->title(), "TCP-сервер");
  EXPECT_EQ(added->connection(), ConnectionConfig(TcpServerConfig{}));
  EXPECT_EQ(sessions.state().activeIndex, 3);
  EXPECT_EQ(QUuid::fromString(QString::fromStdString(added->id())).version(), QUuid::Random);

  SessionController& source = *sessions.state().sessions[0];
  source.setTitle("COM3");
  // The copy takes over the connection settings but not the identity or the link: it gets a new
  // id, a title with the suffix, and starts idle. It goes to the end and becomes active, index 4
  // after the tab added above.
  SessionController* copy = sessions.duplicate(source);
  EXPECT_EQ(copy->title(), "COM3 (копия)");
  EXPECT_NE(copy->id(), source.id());
  EXPECT_EQ(copy->connection(), source.connection());
  EXPECT_EQ(sessions.state().activeIndex, 4);
  EXPECT_EQ(sessions.state().active(), copy);
  EXPECT_EQ(copy->linkStatus().state, LinkState::idle);
}

TEST_F(AppStateTest, BookOperations) {
  // The text among the entries is skipped like a stray item among the tabs, which leaves 1, 2, 3,
  // 4.
  auto app = make(Json{{"book", {bookEntry("1"), bookEntry("2"), "skip", bookEntry("3"), bookEntry("4")}}});
  BookNotifier& book = app->book();
  auto ids = [&] {
    std::string out;
    for (const auto& e : book.entries()) out += e.id;
    return out;
  };
  EXPECT_EQ(ids(), "1234");
  // The second argument is the position the entry has after the move, counted without it: taking
  // "1" out of 1234 leaves 234, and inserting it at 3 gives 2341. The call with the arguments
  // swapped undoes it.
  book.reorder(0, 3);
  EXPECT_EQ(ids(), "2341");
  book.reorder(3, 0);
  EXPECT_EQ(ids(), "1234");

  QSignalSpy changes(&book, &BookNotifier::changed);
  BookEntry unknown = book.entries()[0];
  unknown.id = "nope";
  // Writes the save left over from the reordering, so that the check below for a pending save
  // speaks about replace() alone.
  QCoro::waitFor(_storage->flush());
  // An id that is not in the book changes nothing: it is neither added nor published nor saved.
  book.replace(unknown);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(_storage->hasPendingSave());

  BookEntry renamed = book.entries()[1].copyWith("второй", "заметка");
  book.replace(renamed);
  EXPECT_EQ(book.entries()[1].name, "второй");
  book.remove("3");
  EXPECT_EQ(ids(), "124");
  book.remove("nothing");  // publishes and persists all the same
  // One each for the replacement, the removal of "3" and the removal of an id that is not there.
  // The replacement of an unknown entry above added none.
  EXPECT_EQ(changes.count(), 3);

  SessionController* session = app->sessions().addSession(SessionKind::tcpClient);
  BookEntry saved = app->sessions().bookmark(*session);
  // A bookmark goes to the end of the book, and the returned entry equals the stored one.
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
  // Toggling leaves "system" for dark first, and after that switches between dark and light.
  app->themeMode().toggle();
  EXPECT_EQ(app->themeMode().value(), ThemeMode::dark);
  app->themeMode().toggle();
  EXPECT_EQ(app->themeMode().value(), ThemeMode::light);
  // The stored name is matched by case, so "Light" is not recognised and the theme falls back to
  // dark.
  EXPECT_EQ(make(Json{{"themeMode", "Light"}})->themeMode().value(), ThemeMode::dark);
}

TEST_F(AppStateTest, PersistWritesTheDocumentInKeyOrder) {
  auto app = make(Json{{"sessions", {sessionItem("a", "A")}}, {"book", {bookEntry("1")}}});
  app->sessions();
  app->themeMode().set(ThemeMode::light);
  QCoro::waitFor(app->flush());
  Json written = QCoro::waitFor(_storage->load());
  std::vector<std::string> keys;
  // Json keeps its keys in the order they were written, so walking the loaded document shows the
  // order in the file. The expected list is not alphabetical, which a sorting container would make
  // it.
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "themeMode", "activeIndex", "ui", "book", "sessions"}));
  EXPECT_EQ(written["themeMode"], "light");
  EXPECT_EQ(written["sessions"][0]["id"], "a");
  EXPECT_EQ(written["book"][0]["id"], "1");

  // No "window" key is written until bounds are set. Once they are, it goes between the book and
  // the sessions, and the order of the other keys stays the same.
  app->sessions().windowBounds = QRectF(10, 20, 800.5, 600);
  app->persist();
  QCoro::waitFor(app->flush());
  written = QCoro::waitFor(_storage->load());
  keys.clear();
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "themeMode", "activeIndex", "ui", "book", "window", "sessions"}));
  EXPECT_EQ(written["window"], (Json{{"x", 10.0}, {"y", 20.0}, {"width", 800.5}, {"height", 600.0}}));
  // Checked apart from the comparison above, because Json treats 10 and 10.0 as equal. The type
  // shows that whole coordinates are still written as fractional numbers.
  EXPECT_TRUE(written["window"]["x"].is_number_float());
}

TEST_F(AppStateTest, DamagedValuesAreSkippedAndTheFileIsKeptAsideAsItWas) {
  // Four values are damaged: the index is a text, showSettings a number, the second entry's name a
  // number, and the middle tab's title a number. Each adds one item to damage(), hence the 4
  // below. The index is dropped rather than converted, so the first tab is active and not the one
  // "2" might suggest.
  Json doc = {{"activeIndex", "2"},
              {"ui", {{"showSettings", 0}}},
              {"book", {bookEntry("1"), {{"id", "2"}, {"name", 42}}}},
              {"sessions", {sessionItem("a", "A"), {{"id", "b"}, {"title", 7}}, sessionItem("c", "C")}}};
  // Written the way no save writes it (one line, an escape, nesting), read back as
  // start-up reads it: the copy set aside holds these bytes, not the document written again.
  std::string text = doc.dump();
  // Replaces the 11 characters of "title":"C" with a spelling that has spaces and an escape for
  // the same letter. It still loads as "C", but parsing and writing it again would lose both, so a
  // byte comparison can tell a true copy from a rewritten one.
  text.replace(text.find("\"title\":\"C\""), 11, "\"title\" : \"\\u0043\"");
  // Goes in just before the closing brace, as one more key that the state does not need.
  text.insert(text.size() - 1, ",\"deep\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]");
  ASSERT_TRUE(QDir().mkpath(_dir));
  {
    // The inner block closes the file, so all bytes are on disk before the loader reads it.
    QFile file(QDir(_dir).filePath("workspace.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
  }
  // make() is not used here, because the service that read the file must also be the one the state
  // saves through. A new service would not have read these bytes.
  auto loader = std::make_shared<StorageService>();
  Json read = QCoro::waitFor(loader->load());
  auto secrets = std::make_shared<SecretStore>(std::make_shared<MemoryKeyProvider>());
  _storage = loader;
  auto app = std::make_unique<AppState>(loader, std::move(read), std::move(secrets));
  EXPECT_EQ(titles(app->sessions().state()), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(app->sessions().state().activeIndex, 0);
  EXPECT_EQ(app->book().entries().size(), 1u);
  EXPECT_EQ(app->layout().value(), LayoutState{});
  EXPECT_EQ(app->damage().size(), 4);

  // Changes something unrelated to the damage, to cause the first save. That save overwrites
  // workspace.json, so the original must have been set aside by the time the flush returns.
  app->themeMode().toggle();
  QCoro::waitFor(app->flush());
  const QStringList kept = QDir(_dir).entryList({"workspace.json.broken-*"}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  QFile copy(QDir(_dir).filePath(kept.first()));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // Compared with the text as it was written above, including the odd spelling and the extra key.
  EXPECT_EQ(copy.readAll().toStdString(), text);
}

// ---- SSH secrets between the records and the workspace file ----

// Holds every key request until opened (or 10 s), and remembers the thread that asked.
class GatedKeys : public MemoryKeyProvider {
 public:
  using MemoryKeyProvider::MemoryKeyProvider;
  std::optional<MasterKey> masterKey(bool create) override {
    _thread = QThread::currentThread();
    // The result is ignored on purpose: after ten seconds the request goes through anyway, so a
    // test that never opens the gate ends instead of hanging.
    _gate.tryAcquire(1, 10000);
    return MemoryKeyProvider::masterKey(create);
  }
  // Releases far more permits than one test asks for, so later key requests pass without waiting
  // as well.
  void open() { _gate.release(100); }
  QThread* thread() const { return _thread; }

 private:
  QSemaphore _gate;
  // Written by whichever thread asks for the key and read by the test's thread, hence atomic. It
  // stays null until the first request.
  std::atomic<QThread*> _thread = nullptr;
};

class WorkspaceSecretsTest : public AppStateTest {
 protected:
  // The text a program holding `key` writes for `secret` of record `id`.
  static std::string sealedFor(const MasterKey& key, std::string_view id, std::string_view field,
                               std::string_view secret, std::string_view host = "gw", std::string_view user = "op") {
    // Uses a store of its own, separate from the state under test. Only the key is shared, as
    // between two runs of the program.
    SecretStore store(std::make_shared<MemoryKeyProvider>(key));
    // The store can seal only after its key has been fetched. The false asks it not to create one,
    // since the provider already holds the key.
    EXPECT_TRUE(QCoro::waitFor(store.fetchKey(false)));
    // The text is bound to the record id, the field, the host and the user. Opening it later needs
    // the same four values, and the tests vary them one at a time.
    return store.seal(secret, {id, field, host, user}).value();
  }
  // The form earlier versions wrote: crypto_secretbox under the same key, bound to nothing.
  static std::string unboundFor(const MasterKey& key, std::string_view secret) {
    // The random nonce comes first, then the authentication tag with the encrypted text. For a
    // secret of 13 characters that is 24 + 16 + 13 = 53 bytes.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), box.data(),
                          key.data());
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length from libsodium counts the terminating zero: 53 bytes give 72 characters
    // plus one. A std::string must not carry that zero as part of its text.
    text.pop_back();
    return std::string(kLegacySealedPrefix) + text;
  }
  static Json sshConnection(const std::string& password, const std::string& passphrase,
                            const std::string& host = "gw", const std::string& user = "op") {
    return Json{{"kind", "sshTunnel"}, {"sshHost", host},           {"username", user},
                {"password", password}, {"passphrase", passphrase}, {"targetHost", "10.0.0.5"},
                {"targetPort", 502}};
  }
  static Json sshSession(const std::string& id, Json connection) {
    return Json{{"id", id}, {"title", id}, {"connection", std::move(connection)}};
  }
  static Json sshBookEntry(const std::string& id, Json connection) {
    return Json{{"id", id}, {"name", id}, {"connection", std::move(connection)}};
  }
  static const SshTunnelConfig& ssh(const SessionController* session) {
    // as() is dereferenced without a check, so call this only for sessions whose connection is an
    // SSH tunnel.
    return *session->connection().as<SshTunnelConfig>();
  }
  static SessionController* session(AppState& app, int index) {
    return app.sessions().state().sessions.at(index).get();
  }
  // The document on disk once the pending save is written, and its bytes.
  Json saved(AppState& app, QByteArray* bytes = nullptr) {
    // The flush makes sure the pending save has reached the disk. The file is then read directly,
    // not through the storage service, so the callers can search the real bytes for secrets in the
    // clear.
    QCoro::waitFor(app.flush());
    QFile file(QDir(_dir).filePath("workspace.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    if (bytes != nullptr) *bytes = text;
    return Json::parse(text.toStdString());
  }
  static std::optional<std::string> openedAs(AppState& app, const Json& stored, std::string_view id,
                                             std::string_view field) {
    // Opens with the default host "gw" and user "op", so it suits only records that use these.
    // Nothing is returned for a text sealed for a different record or field.
    return app.secrets().open(stored.get<std::string>(), {id, field, "gw", "op"});
  }

  MasterKey _key = MasterKey::random();
};

TEST_F(WorkspaceSecretsTest, TextsThatCannotBeOpenedAreWrittenBackUnchanged) {
  const std::string password = sealedFor(_key, "s1", "password", "Gateway-Pa55-word");
  const std::string phrase = sealedFor(_key, "s1", "passphrase", "Key-Phrase-Of-op");
  const std::string bookPassword = sealedFor(_key, "b1", "password", "Book-Pa55-word");
  const Json doc = {{"book", {sshBookEntry("b1", sshConnection(bookPassword, ""))}},
                    {"sessions", {sshSession("s1", sshConnection(password, phrase))}}};
  // Holds the right key but does not give it out. This is the case of a key store that is down,
  // not of a wrong key.
  auto unreachable = std::make_shared<MemoryKeyProvider>(_key);
  unreachable->setAvailable(false);
  const struct {
    const char* what;
    std::shared_ptr<SecretKeyProvider> keys;
    // Whether a password typed during the run can be saved. It needs some key, not the one that
    // sealed the old texts, so a different or a newly made key will do.
    bool savesTypedSecret;
  } cases[] = {
      {"key store unreachable", unreachable, false},
      {"another user's key", std::make_shared<MemoryKeyProvider>(MasterKey::random()), true},
      {"no key in the store yet (made when a secret needs it)", std::make_shared<MemoryKeyProvider>(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = make(doc, c.keys);
    QCoro::waitFor(app->unlockSecrets());
    EXPECT_EQ(ssh(session(*app, 0)).password, "");
    EXPECT_EQ(app->book().entries()[0].connection.as<SshTunnelConfig>()->password, "");

    // A change that has nothing to do with secrets still writes the whole document. The unopened
    // texts must survive this, although the records in memory show them as empty.
    app->themeMode().toggle();
    QByteArray bytes;
    Json written = saved(*app, &bytes);
    EXPECT_EQ(written["sessions"][0]["connection"]["password"].get<std::string>(), password);
    EXPECT_EQ(written["sessions"][0]["connection"]["passphrase"].get<std::string>(), phrase);
    EXPECT_EQ(written["book"][0]["connection"]["password"].get<std::string>(), bookPassword);
    EXPECT_FALSE(bytes.contains("Pa55")) << "a secret was written in the clear";

    // A password typed now replaces the kept text; without a key store it is not saved.
    SessionController* s1 = session(*app, 0);
    // Only the password is replaced. The passphrase of the same record was never typed, so its
    // kept text must still be written back unchanged, as checked below.
    s1->updateConnection(ssh(s1).copyWith({.password = "Typed-New-Pa55"}));
    app->persist();
    // Saving a new secret may first have to fetch a key, which runs outside the event loop.
    // Reading the file before the fetch ends could show the state from before the sealing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->secrets().fetching(); }, 5000));
    written = saved(*app, &bytes);
    const Json& stored = written["sessions"][0]["connection"]["password"];
    if (c.savesTypedSecret) {
      EXPECT_EQ(openedAs(*app, stored, "s1", "password"), "Typed-New-Pa55");
    } else {
      // Without a key the choice is between the clear text and nothing, and nothing is what gets
      // written.
      EXPECT_EQ(stored, "");
    }
    EXPECT_EQ(written["sessions"][0]["connection"]["passphrase"].get<std::string>(), phrase);
    EXPECT_FALSE(bytes.contains("Pa55")) << "a secret was written in the clear";

    // Saving turned off drops the kept text for good.
    s1->updateConnection(ssh(s1).copyWith({.savePassword = false}));
    // Turning saving back on must not bring the old text back: the passphrase is written as empty,
    // although nobody changed it directly.
    s1->updateConnection(ssh(s1).copyWith({.savePassword = true}));
    app->persist();
    EXPECT_EQ(saved(*app)["sessions"][0]["connection"]["passphrase"], "");
  }
}

TEST_F(WorkspaceSecretsTest, AnUnsavedPasswordIsToldOnceARun) {
  auto unreachable = std::make_shared<MemoryKeyProvider>(_key);
  unreachable->setAvailable(false);
  auto app = make({{"sessions", {sshSession("s1", sshConnection("", ""))}}}, unreachable);
  int told = 0;
  QObject::connect(app.get(), &AppState::secretNotSaved, [&] { ++told; });
  // Both secrets are empty, so this save loses nothing and must not raise the signal, even though
  // the key store is out of reach.
  app->themeMode().toggle();
  app->persist();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app->secrets().fetching(); }, 5000));
  EXPECT_EQ(told, 0) << "nothing to seal, nothing lost";
  SessionController* s1 = session(*app, 0);
  // The first password that cannot be sealed raises the signal, and the second one, in the same
  // run, does not: the count stays at 1 in both passes.
  for (const char* typed : {"Typed-Pa55", "Typed-Again-Pa55"}) {
    s1->updateConnection(ssh(s1).copyWith({.password = typed}));
    app->persist();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->secrets().fetching(); }, 5000));
    // Delivers what is still queued after the fetch, so that a late second signal would be counted
    // before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1) << typed;
  }
  EXPECT_EQ(saved(*app)["sessions"][0]["connection"]["password"], "");
}

TEST_F(WorkspaceSecretsTest, SecretsOpenAfterStartUpOnlyWhereTheyWereSealedAndAreSealedAnewOnSave) {
  // One sealed text is placed in six more spots below. Each differs from its origin in the record,
  // the field, the host or the user, so only the first session's password may open.
  const std::string s1Text = sealedFor(_key, "s1", "password", "Bound-To-s1-gw-op");
  const Json doc = {
      {"book", {sshBookEntry("b1", sshConnection(s1Text, ""))}},  // moved to a book entry
      {"sessions",
       {sshSession("s1", sshConnection(s1Text, s1Text)),  // the passphrase holds the password's text
        sshSession("s2", sshConnection(unboundFor(_key, "Older-Form-Pw"), "Legacy-Plain-Phrase")),
        sshSession("s3", sshConnection(s1Text, "")),                  // another record
        sshSession("s4", sshConnection(s1Text, "", "evil.example")),  // another gateway
        sshSession("s5", sshConnection(s1Text, "", "gw", "root"))}},  // another user
  };
  auto app = make(doc, std::make_shared<MemoryKeyProvider>(_key));
  EXPECT_EQ(ssh(session(*app, 0)).password, "");  // nothing is opened before the key is there
  ASSERT_TRUE(QCoro::waitFor(app->unlockSecrets()));

  EXPECT_EQ(ssh(session(*app, 0)).password, "Bound-To-s1-gw-op");
  EXPECT_EQ(ssh(session(*app, 0)).passphrase, "");
  // The earlier form is not bound to a record, so it opens under s2 although it was made without
  // naming it. The clear passphrase beside it is taken as it stands.
  EXPECT_EQ(ssh(session(*app, 1)).password, "Older-Form-Pw");
  EXPECT_EQ(ssh(session(*app, 1)).passphrase, "Legacy-Plain-Phrase");
  for (int moved : {2, 3, 4}) EXPECT_EQ(ssh(session(*app, moved)).password, "") << "session " << moved;
  EXPECT_EQ(app->book().entries()[0].connection.as<SshTunnelConfig>()->password, "");

  // Copies under new ids take the secrets in memory and seal them for themselves.
  SessionController* copy = app->sessions().duplicate(*session(*app, 0));
  EXPECT_EQ(ssh(copy).password, "Bound-To-s1-gw-op");
  const BookEntry entry = app->sessions().bookmark(*session(*app, 0));

  app->persist();
  QByteArray bytes;
  const Json written = saved(*app, &bytes);
  for (const char* secret : {"Bound-To", "Older-Form", "Legacy-Plain"}) {
    EXPECT_FALSE(bytes.contains(secret)) << secret << " was written in the clear";
  }
  const Json& sessions = written["sessions"];
  EXPECT_EQ(openedAs(*app, sessions[0]["connection"]["password"], "s1", "password"), "Bound-To-s1-gw-op");
  // Did not open, because it was sealed as a password and stands in the passphrase field. It is
  // therefore written back letter for letter, as are the moved texts below.
  EXPECT_EQ(sessions[0]["connection"]["passphrase"].get<std::string>(), s1Text);
  for (const char* field : {"password", "passphrase"}) {
    const std::string stored = sessions[1]["connection"][field].get<std::string>();
    // A record that was opened from the earlier form or from clear text moves to the current form
    // with the next save, without the user doing anything.
    EXPECT_TRUE(stored.starts_with(kSealedPrefix)) << field << " was not sealed anew: " << stored;
  }
  EXPECT_EQ(openedAs(*app, sessions[1]["connection"]["password"], "s2", "password"), "Older-Form-Pw");
  EXPECT_EQ(openedAs(*app, sessions[1]["connection"]["passphrase"], "s2", "passphrase"), "Legacy-Plain-Phrase");
  for (int moved : {2, 3, 4}) {
    EXPECT_EQ(sessions[moved]["connection"]["password"].get<std::string>(), s1Text) << "session " << moved;
  }
  EXPECT_EQ(written["book"][0]["connection"]["password"].get<std::string>(), s1Text);
  // The five stored sessions take indexes 0 to 4, so the copy is at 5; likewise the bookmark
  // follows b1 at index 1 of the book. Each opens only with its new id.
  EXPECT_EQ(openedAs(*app, sessions[5]["connection"]["password"], copy->id(), "password"), "Bound-To-s1-gw-op");
  EXPECT_EQ(openedAs(*app, written["book"][1]["connection"]["password"], entry.id, "password"),
            "Bound-To-s1-gw-op");
}

// Secrets an older version stored in the clear, and a close without any change (the persist and
// flush of the exit): sealed when a key can be had, else left as the file held them; never "".
TEST_F(WorkspaceSecretsTest, SecretsStoredInTheClearSurviveACloseWithoutChanges) {
  // All three secrets start with "Old-", so one search through the file's bytes finds any that was
  // written in the clear.
  const Json doc = {{"book", {sshBookEntry("b1", sshConnection("Old-Book-Pa55", ""))}},
                    {"sessions", {sshSession("s1", sshConnection("Old-Clear-Pa55", "Old-Clear-Phrase"))}}};
  const struct {
    const char* record;
    // Returns a reference into the document it is given. The lambdas spell out their return type
    // for this reason: a deduced one would be a copy, and the reference to it would dangle.
    std::function<const Json&(const Json&)> connection;
    const char* field;
    const char* secret;
  } secrets[] = {
      {"s1", [](const Json& d) -> const Json& { return d["sessions"][0]["connection"]; }, "password", "Old-Clear-Pa55"},
      {"s1", [](const Json& d) -> const Json& { return d["sessions"][0]["connection"]; }, "passphrase", "Old-Clear-Phrase"},
      {"b1", [](const Json& d) -> const Json& { return d["book"][0]["connection"]; }, "password", "Old-Book-Pa55"},
  };
  auto unreachable = std::make_shared<MemoryKeyProvider>(_key);
  unreachable->setAvailable(false);
  const struct {
    const char* what;
    std::shared_ptr<SecretKeyProvider> keys;
    bool sealed;
  } cases[] = {
      {"no key in the store yet", std::make_shared<MemoryKeyProvider>(), true},
      {"a key in the store", std::make_shared<MemoryKeyProvider>(_key), true},
      {"key store unreachable", unreachable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = make(doc, c.keys);
    QCoro::waitFor(app->unlockSecrets());
    // Nothing has been changed at this point; the save alone has to carry the secrets over.
    app->persist();
    QByteArray bytes;
    const Json written = saved(*app, &bytes);
    for (const auto& s : secrets) {
      SCOPED_TRACE(std::string(s.record) + " " + s.field);
      const Json& stored = s.connection(written)[s.field];
      if (c.sealed) {
        EXPECT_TRUE(stored.get<std::string>().starts_with(kSealedPrefix)) << stored;
        EXPECT_EQ(app->secrets().open(stored.get<std::string>(), {s.record, s.field, "gw", "op"}),
                  std::string(s.secret));
      } else {
        EXPECT_EQ(stored, std::string(s.secret));  // what the file held, until a key can seal it
      }
    }
    if (c.sealed) {
      EXPECT_FALSE(bytes.contains("Old-")) << "a secret was written in the clear";
    }
    app.reset();

    // The next start has the secrets again.
    auto next = make(written, c.keys);
    QCoro::waitFor(next->unlockSecrets());
    EXPECT_EQ(ssh(session(*next, 0)).password, "Old-Clear-Pa55");
    EXPECT_EQ(ssh(session(*next, 0)).passphrase, "Old-Clear-Phrase");
    EXPECT_EQ(next->book().entries()[0].connection.as<SshTunnelConfig>()->password, "Old-Book-Pa55");
  }
}

TEST_F(WorkspaceSecretsTest, TheKeyIsFetchedOffTheEventLoop) {
  auto keys = std::make_shared<GatedKeys>(_key);
  const std::string text = sealedFor(_key, "s1", "password", "Slow-Keyring-Pw");
  auto app = make(Json{{"sessions", {sshSession("s1", sshConnection(text, ""))}}}, keys);
  // Declared after the state and so destroyed before it: if a check ends the test early, the gate
  // opens first and the state does not have to wait for a blocked worker while it is being
  // destroyed.
  struct Release {  // a failing check must not leave the worker waiting
    GatedKeys& keys;
    ~Release() { keys.open(); }
  } release{*keys};

  // The task starts running at the call and not when it is awaited, so the fetch is already under
  // way on the next line, held at the gate.
  auto unlocking = app->unlockSecrets();
  EXPECT_TRUE(app->secrets().fetching());
  // While the key store has not answered, the program goes on: a change is saved and written,
  // with the sealed text as it was read.
  app->themeMode().toggle();
  // flush() has to finish while the key request is still blocked. Were the key fetched on this
  // thread, the test would stand still here until the gate's ten seconds were over.
  EXPECT_EQ(saved(*app)["sessions"][0]["connection"]["password"].get<std::string>(), text);
  EXPECT_EQ(ssh(session(*app, 0)).password, "");
  EXPECT_TRUE(app->secrets().fetching());

  keys->open();
  // The task is awaited only now, after the gate has been opened. It reports success, and by then
  // the password in memory has been filled in.
  EXPECT_TRUE(QCoro::waitFor(std::move(unlocking)));
  EXPECT_EQ(ssh(session(*app, 0)).password, "Slow-Keyring-Pw");
  // Shows that a thread did ask for the key; without this, the comparison below would also hold if
  // nobody had asked.
  EXPECT_NE(keys->thread(), nullptr);
  EXPECT_NE(keys->thread(), QThread::currentThread());
}

}  // namespace
}  // namespace quorl

namespace quorl {
namespace {

TEST(SerialPortsTest, ListedAtOnceThenEveryThreeSecondsOnlyWhileObserved) {
  // Atomic, and the list has a mutex, because the notifier may call the listing function from
  // another thread while the test reads the count or changes the list.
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
  // observe() returns a handle, and the observation lasts until that handle is reset. Two
  // observers share one listing: the count is still 1 after both have joined.
  auto first = ports.observe();
  auto second = ports.observe();
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 5000));
  EXPECT_EQ(ports.ports(), present);
  EXPECT_EQ(calls, 1);

  {
    // Held only for the change itself. Keeping the lock through the wait below would block the
    // listing function and the new port could never be seen.
    std::lock_guard guard(lock);
    present.push_back({"/dev/ttyACM0", "", std::nullopt, std::nullopt, std::nullopt});
  }
  // No one asks for a refresh here, so the second port can only arrive through the periodic
  // listing. The extra 3000 ms leave room for a slow machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 2; }, SerialPortsNotifier::kRefreshMs + 3000));
  EXPECT_EQ(ports.ports().size(), 2u);

  first.reset();
  // One of the two observers has left, and the listing must go on for the other.
  EXPECT_TRUE(ports.observed());
  second.reset();
  EXPECT_FALSE(ports.observed());
  const int before = calls;
  // Longer than one full period, so a timer that was still running would have raised the count by
  // now.
  QTest::qWait(SerialPortsNotifier::kRefreshMs + 500);
  EXPECT_EQ(calls, before);  // the periodic listing stopped with the last observer
}

}  // namespace
}  // namespace quorl
