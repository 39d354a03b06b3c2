// What the window says about the workspace file: once at start-up when the file was not read as
// it was last saved (damaged or missing files, values that had to be dropped), and while saving
// fails (a read-only folder, a full disk) until a save succeeds.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <functional>

#include "fixtures/small_disk.h"
#include "providers/layout_notifier.h"
#include "screens/save_warning.h"
#include "screens/session_tabs.h"
#include "screens/top_bar.h"
#include "services/window_state_service.h"
#include "session/session_controller.h"
#include "ui/gallery_support.h"
#include "ui/window_fixture.h"
#include "widgets/floating_notice.h"

namespace quorl {
namespace {

using test::spinUntil;

// Serves both as a whole notice and as the start of a longer one: the case whose backup holds a
// damaged tab expects this text plus "; пропущено: вкладок — 1". The loop also uses it as a prefix
// to pick out the cases where a tab must have come back.
const QString kRestored = QStringLiteral("Рабочее пространство было повреждено: восстановлено из резервной копии");

// A tab that loads without loss. The cases break one value of it at a time through with(), so
// whatever a notice reports comes from that single change. The id also ends the title: "a" gives
// "Щит a".
Json goodSession(const std::string& id) {
  return Json{{"id", id}, {"title", "Щит " + id}, {"connection", {{"kind", "tcpClient"}, {"port", 502}}}};
}

// `item` with `key` set to `value`.
Json with(Json item, const std::string& key, Json value) {
  // The item is taken by value, so the caller's good tab or entry stays whole for the next case. A
  // key that exists is overwritten ("title"), and one that does not is added ("autoConnect").
  item[key] = std::move(value);
  return item;
}

// Runs the window against real workspace files. A test puts the files in place, calls start(),
// reads the notice and calls stop() before the next case, because the files are looked at on
// start-up and a window left over would still carry the previous notice.
class WorkspaceNoticeTest : public test::GalleryFixture {
 protected:
  QString dir() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
  void writeFile(const QString& name, const QByteArray& bytes) {
    // On a clean profile the folder may not exist yet, and QFile does not create folders. mkpath
    // also succeeds when the folder is already there.
    QDir().mkpath(dir());
    QFile file(QDir(dir()).filePath(name));
    // A failed ASSERT leaves only this helper. The calling test is marked failed but goes on, so
    // later checks may fail as a consequence.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  void clearFiles() {
    for (const QString& name : QDir(dir()).entryList(QDir::Files | QDir::Hidden)) QDir(dir()).remove(name);
  }
  void stop() {
    // Taken down from the user to the used: the window first, then the state it shows, then the
    // storage under that state. Keep this order when adding members.
    _shell.reset();
    _state.reset();
    _storage.reset();
  }
  // The window's notice once the first frame is drawn, or nullptr.
  FloatingNotice* noticeAfterStart() {
    FloatingNotice* notice = nullptr;
    // The result of the wait is not needed: the lambda stores the last search, so after a timeout
    // the pointer is still nullptr. A case that expects silence therefore costs the full 1500 ms,
    // and one that expects a notice ends as soon as it appears.
    spinUntil([&] { return (notice = window()->findChild<FloatingNotice*>()) != nullptr; }, 1500);
    return notice;
  }
  SaveWarning* saveWarning() { return window()->topBar()->saveWarning(); }
};

TEST_F(WorkspaceNoticeTest, ValuesOfTheWrongTypeThatCostATabOrAnEntryAreSaidOnce) {
  // The damaged tab has its own id, "b", so that the surviving tab "a" can be told from it after
  // loading.
  const Json session = goodSession("b");
  const Json entry = {{"id", "e"}, {"name", "Котельная"}, {"connection", {{"kind", "serial"}}}};
  // The number counts the dropped items of that kind. When both kinds are hit, the parts are
  // joined by a comma, tabs first: the last case loses two tabs and one entry and expects "вкладок
  // — 2, записей книжки — 1".
  const QString tabs = QStringLiteral("Рабочее пространство повреждено, пропущено: вкладок — 1");
  const QString entries = QStringLiteral("Рабочее пространство повреждено, пропущено: записей книжки — 1");
  const struct {
    const char* what;
    Json document;
    QString notice;
  } cases[] = {
      {"title a number", Json{{"sessions", {goodSession("a"), with(session, "title", 7)}}}, tabs},
      {"id a number", Json{{"sessions", {goodSession("a"), with(session, "id", 5)}}}, tabs},
      {"autoConnect a text", Json{{"sessions", {goodSession("a"), with(session, "autoConnect", "yes")}}}, tabs},
      {"connection a number", Json{{"sessions", {goodSession("a"), with(session, "connection", 5)}}}, tabs},
      {"port a text", Json{{"sessions", {goodSession("a"), with(session, "connection", {{"kind", "tcpClient"}, {"port", "502"}})}}}, tabs},
      {"baud rate a text", Json{{"sessions", {goodSession("a"), with(session, "connection", {{"baudRate", "9600"}})}}}, tabs},
      {"SSH port a boolean", Json{{"sessions", {goodSession("a"), with(session, "connection", {{"kind", "sshTunnel"}, {"sshPort", true}})}}}, tabs},
      {"password a number", Json{{"sessions", {goodSession("a"), with(session, "connection", {{"kind", "sshTunnel"}, {"password", 5}})}}}, tabs},
      {"display a list", Json{{"sessions", {goodSession("a"), with(session, "display", Json::array())}}}, tabs},
      {"maxRows a text", Json{{"sessions", {goodSession("a"), with(session, "display", {{"maxRows", "many"}})}}}, tabs},
      {"send keepInput a number", Json{{"sessions", {goodSession("a"), with(session, "send", {{"keepInput", 1}})}}}, tabs},
      {"macros an object", Json{{"sessions", {goodSession("a"), with(session, "macros", Json::object())}}}, tabs},
      {"a macro's name a number", Json{{"sessions", {goodSession("a"), with(session, "macros", {{{"name", 5}}})}}}, tabs},
      {"book entry name a number", Json{{"book", {with(entry, "name", 42)}}, {"sessions", {goodSession("a")}}}, entries},
      {"book entry note a list", Json{{"book", {with(entry, "note", Json::array())}}, {"sessions", {goodSession("a")}}}, entries},
      {"book entry connection a text", Json{{"book", {with(entry, "connection", "COM3")}}, {"sessions", {goodSession("a")}}}, entries},
      {"book entry port a fraction", Json{{"book", {with(entry, "connection", {{"kind", "tcpClient"}, {"port", 5.5}})}}, {"sessions", {goodSession("a")}}}, entries},
      {"sessions a text", Json{{"sessions", "a"}}, QStringLiteral("Рабочее пространство повреждено, пропущено: все вкладки")},
      {"book an object", Json{{"book", Json::object()}, {"sessions", {goodSession("a")}}}, QStringLiteral("Рабочее пространство повреждено, пропущено: вся книжка")},
      {"ui a number inside", Json{{"ui", {{"showSettings", 0}}}, {"sessions", {goodSession("a")}}}, QStringLiteral("Рабочее пространство повреждено, пропущено: вид боковых панелей")},
      {"activeIndex a text", Json{{"activeIndex", "1"}, {"sessions", {goodSession("a")}}}, QStringLiteral("Рабочее пространство повреждено, пропущено: номер открытой вкладки")},
      {"two tabs and an entry",
       Json{{"book", {with(entry, "name", 42)}}, {"sessions", {with(session, "title", 1), goodSession("a"), with(session, "id", 2)}}},
       QStringLiteral("Рабочее пространство повреждено, пропущено: вкладок — 2, записей книжки — 1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeWorkspace(c.document);
    start();
    FloatingNotice* notice = noticeAfterStart();
    ASSERT_NE(notice, nullptr) << "nothing was said";
    EXPECT_EQ(notice->text(), c.notice);
    // The same sentence must reach a screen reader, not only the screen.
    EXPECT_EQ(notice->accessibleName(), c.notice);
    // What could be read is there.
    if (c.document["sessions"].is_array()) {
      // Tab "a" must come first even where it did not stand first: the last case stores b, a, b
      // and loses both b's. The case whose "sessions" is a text has no tab to look for. Reading
      // "sessions" from the const document needs the key to exist, so a new case must include it.
      EXPECT_EQ(sessions().state().sessions.front()->id(), "a");
    }
    QTest::qWait(100);
    // After another 100 ms of events there is still exactly one notice, so the damage was not
    // announced a second time by a later step of the start-up.
    EXPECT_EQ(window()->findChildren<FloatingNotice*>().size(), 1);
    stop();
  }
}

TEST_F(WorkspaceNoticeTest, FilesNotReadAsSavedAreSaidAndAWholeFileSaysNothing) {
  // A complete file with one tab. It plays the good backup in some cases and the whole main file
  // in others.
  const QByteArray backup = QByteArray::fromStdString(Json{{"sessions", {goodSession("a")}}}.dump());
  // Valid JSON as a whole, but the title of tab "b" is a number. Restoring from it must report
  // both facts: that the backup was used, and that one tab was lost from it.
  const QByteArray backupMissingATab =
      QByteArray::fromStdString(Json{{"sessions", {goodSession("a"), with(goodSession("b"), "title", 3)}}}.dump());
  const struct {
    const char* what;
    QByteArray main;  // "<none>": no such file
    QByteArray backup;
    QString notice;   // "": nothing is said
  } cases[] = {
      {"a truncated file and a good backup", "{\"sessions\": [", backup, kRestored},
      {"a blank file and a good backup", "  \n", backup, kRestored},
      {"a list and no backup", "[]", "<none>",
       QStringLiteral("Рабочее пространство было повреждено, резервной копии нет: открыто пустое")},
      {"both damaged", "{oops", "[1]", QStringLiteral("Рабочее пространство и его резервная копия повреждены: открыто пустое")},
      {"no file and a good backup", "<none>", backup,
       QStringLiteral("Файл рабочего пространства не найден: восстановлено из резервной копии")},
      {"no file and a damaged backup", "<none>", "nul",
       QStringLiteral("Файл рабочего пространства не найден, резервная копия повреждена: открыто пустое")},
      {"a damaged file and a backup with a damaged tab", "{oops", backupMissingATab,
       kRestored + QStringLiteral("; пропущено: вкладок — 1")},
      {"a whole file", backup, "<none>", QString()},
      {"a whole file and a damaged backup", backup, "[2]", QString()},
      {"the first run", "<none>", "<none>", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed before every case because the presence or absence of each of the two files is itself
    // part of what is tested.
    clearFiles();
    if (c.main != "<none>") writeFile(QStringLiteral("workspace.json"), c.main);
    if (c.backup != "<none>") writeFile(QStringLiteral("workspace.bak.json"), c.backup);
    start();
    FloatingNotice* notice = noticeAfterStart();
    if (c.notice.isEmpty()) {
      // The text is streamed only when the check fails, which is exactly when the pointer is not
      // null, so the dereference is not reached in the passing case.
      EXPECT_EQ(notice, nullptr) << notice->text().toStdString();
    } else {
      ASSERT_NE(notice, nullptr) << "nothing was said";
      EXPECT_EQ(notice->text(), c.notice);
      // Compared with the palette of the current theme rather than a fixed colour, so the check
      // holds whichever theme the window starts in.
      EXPECT_EQ(notice->tone(), ThemeFade::shared().theme().palette().error);
    }
    // Each restored case ends with one tab. For the backup with a damaged tab that is two stored
    // minus one dropped.
    if (c.notice.startsWith(kRestored)) EXPECT_EQ(sessions().state().sessions.size(), 1u);
    stop();
  }
}

// The disk the workspace lives on refuses the save; the window says so once, keeps the warning
// while the retries fail, and clears it once a save succeeds.
TEST_F(WorkspaceNoticeTest, AFailedSaveIsSaidUntilASaveSucceeds) {
  const struct {
    const char* what;
    // Both steps return whether they worked, so the test can stop early instead of blaming the
    // window for a disk that was never spoiled. unfill() gives no result to pass on, hence the
    // lambda that returns true itself.
    std::function<bool(test::SmallDisk&)> spoil;
    std::function<bool(test::SmallDisk&)> mend;
    QString notice;
  } cases[] = {
      {"read-only folder", [](test::SmallDisk& d) { return d.makeReadOnly(); },
       [](test::SmallDisk& d) { return d.makeWritable(); },
       QStringLiteral("Не удаётся сохранить: диск доступен только для чтения")},
      {"full disk", [](test::SmallDisk& d) { return d.fill(); }, [](test::SmallDisk& d) { d.unfill(); return true; },
       QStringLiteral("Не удаётся сохранить: на диске нет места")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up before the workspace is written and the window started, so that both work on this
    // disk. It is destroyed at the end of the pass, after stop() has let go of the files.
    test::SmallDisk disk(dir());
    ASSERT_EQ(disk.error(), QString());
    writeWorkspace(Json{{"sessions", {goodSession("a")}}});
    start();
    // Nothing may be said at start-up; otherwise the search for a notice further down could find
    // that one instead of the failed save's.
    ASSERT_EQ(noticeAfterStart(), nullptr);
    EXPECT_FALSE(saveWarning()->isVisible());

    ASSERT_TRUE(c.spoil(disk));
    // Any change that asks for a save would do. The macros panel is shown by default, so this
    // toggle turns the value to false, and the file can later be checked for the old or the new
    // value.
    state().layout().toggleMacros();
    ASSERT_TRUE(spinUntil([&] { return saveWarning()->isVisible(); }, 3000)) << "a failed save was not said";
    EXPECT_EQ(saveWarning()->toolTip(), c.notice);
    EXPECT_EQ(saveWarning()->accessibleName(), c.notice);
    // A QPointer turns null when the widget is deleted. That is how the end of this test sees the
    // notice go without touching a dead object.
    const QPointer<FloatingNotice> notice = window()->findChild<FloatingNotice*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), c.notice);
    EXPECT_EQ(saveWarning()->notice(), notice.data());
    // The retries fail as well: the warning stays, and nothing is said again.
    QTest::qWait(StorageService::kRetryFirstMs + 500);
    // The wait is 500 ms longer than the first retry delay, so at least that retry has had its
    // turn. One notice at the same address means the retry neither stacked a second one nor
    // replaced the first.
    EXPECT_TRUE(saveWarning()->isVisible());
    EXPECT_EQ(window()->findChildren<FloatingNotice*>().size(), 1);
    EXPECT_EQ(window()->findChild<FloatingNotice*>(), notice.data());
    EXPECT_TRUE(savedDocument()["ui"]["showMacros"].get<bool>()) << "the failed change reached the file";

    ASSERT_TRUE(c.mend(disk));
    // Nothing is pressed or changed after the disk is mended, so it is a retry that has to succeed
    // and hide the warning.
    ASSERT_TRUE(spinUntil([&] { return !saveWarning()->isVisible(); }, 5000)) << "the warning stayed";
    EXPECT_FALSE(savedDocument()["ui"]["showMacros"].get<bool>());
    EXPECT_TRUE(spinUntil([&] { return notice.isNull(); }, 2000)) << "the notice stayed";
    stop();
  }
}

// Pressed from the keyboard (it takes Tab focus like the other top-bar buttons); a screen reader
// hears the reason as its name.
TEST_F(WorkspaceNoticeTest, TheWarningTriesAgainWhenPressed) {
  test::SmallDisk disk(dir());
  ASSERT_EQ(disk.error(), QString());
  start();
  ASSERT_TRUE(disk.makeReadOnly());
  // Settings are shown by default, so the toggle makes showSettings false. The file must hold that
  // value once the pressed warning has saved.
  state().layout().toggleSettings();
  ASSERT_TRUE(spinUntil([&] { return saveWarning()->isVisible(); }, 3000));
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(saveWarning());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->role(), QAccessible::Button);
  EXPECT_TRUE(reader->text(QAccessible::Name).startsWith(QStringLiteral("Не удаётся сохранить: ")))
      << reader->text(QAccessible::Name).toStdString();
  ASSERT_TRUE(disk.makeWritable());
  EXPECT_TRUE(saveWarning()->focusPolicy() & Qt::TabFocus);
  saveWarning()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(saveWarning(), Qt::Key_Space);  // well before the retry's second wait is over
  // The limit is kept short on purpose: with a longer one the timed retry could clear the warning,
  // and the test would pass even if the key press did nothing.
  ASSERT_TRUE(spinUntil([&] { return !saveWarning()->isVisible(); }, 500));
  EXPECT_FALSE(savedDocument()["ui"]["showSettings"].get<bool>());
  stop();
}

// Pictures for review: the notice of a damaged workspace, and a failing save's notice with the
// top bar's warning, in both themes. No text may miss a glyph.
class WorkspaceNoticeGallery : public WorkspaceNoticeTest {
 protected:
  // Looks up every UTF-16 unit by itself, which fits texts whose characters each take one unit, as
  // Cyrillic letters, "№" and the long dash do. Spaces are skipped because they have nothing
  // visible to draw.
  void expectDrawable(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    for (const QChar c : text) {
      if (!c.isSpace()) EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << text.toStdString();
    }
  }
};

// Three sizes in two themes make six passes. Each pass starts the window twice, once on damaged
// files and once on a full disk, and saves a picture each time: twelve pictures, told apart by
// names such as "dark-1280x720".
TEST_F(WorkspaceNoticeGallery, DamageAndFailedSaveInBothThemes) {
  // At the usual 1280 px, at 1280×720 and at the window's smallest size.
  const struct {
    const char* suffix;
    int width, height;
  } sizes[] = {{"", 1280, 780},
               {"-1280x720", 1280, 720},
               {"-min", WindowStateService::kMinimumSize.width(), WindowStateService::kMinimumSize.height()}};
  for (const auto& size : sizes) {
    for (const bool dark : {true, false}) {
      const QString theme = (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QLatin1String(size.suffix);
      SCOPED_TRACE(theme.toStdString());
      const Json placement = {{"x", 0}, {"y", 0}, {"width", size.width}, {"height", size.height}};
      clearFiles();
      writeFile(QStringLiteral("workspace.json"), "{\"sessions\": [");
      // The window's bounds are put in the backup because the main file is cut off and cannot
      // supply them. The damaged tab makes the notice longer, which is the harder case for the
      // width check.
      writeFile(QStringLiteral("workspace.bak.json"),
                QByteArray::fromStdString(Json{{"window", placement},
                                               {"sessions", {goodSession("a"), with(goodSession("b"), "title", 3)}}}
                                              .dump()));
      start();
      ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
      FloatingNotice* notice = noticeAfterStart();
      ASSERT_NE(notice, nullptr);
      // Lets the fade run out first, so that the picture does not catch the notice half
      // transparent.
      QTest::qWait(FloatingNotice::kFadeMs + 100);
      expectDrawable(notice->text(), notice->font());
      EXPECT_LE(notice->sizeHint().width(), window()->width()) << "the notice is cut";
      save(shot(), QStringLiteral("workspace-damaged-") + theme);
      stop();

      test::SmallDisk disk(dir());
      ASSERT_EQ(disk.error(), QString());
      writeWorkspace(Json{{"window", placement},
                          {"sessions", {goodSession("a"), goodSession("b"), goodSession("c")}}});
      start();
      ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
      ASSERT_TRUE(disk.fill());
      // The long title goes to the middle of three tabs, which crowds the top bar when the warning
      // needs room too. The disk is already full at this point, so the save that follows must
      // fail.
      sessions().state().sessions[1]->setTitle("Котельная, щит управления насосами №3");
      state().persist();
      ASSERT_TRUE(spinUntil([&] { return saveWarning()->isVisible(); }, 3000));
      QTest::qWait(FloatingNotice::kFadeMs + 300);
      // Searched for again: the earlier pointer belonged to the window that stop() destroyed.
      notice = window()->findChild<FloatingNotice*>();
      ASSERT_NE(notice, nullptr);
      expectDrawable(notice->text(), notice->font());
      // The warning sits between the tabs and the buttons, overlapping neither.
      const QRect warning = saveWarning()->geometry();
      // QRect::right() is the last column inside the rectangle, so the strict comparison means the
      // two do not share even one column.
      EXPECT_LT(window()->topBar()->tabs()->geometry().right(), warning.left());
      EXPECT_LT(warning.right(), window()->topBar()->bookButton()->geometry().left());
      save(shot(), QStringLiteral("save-failed-") + theme);
      stop();
    }
  }
}

}  // namespace
}  // namespace quorl
