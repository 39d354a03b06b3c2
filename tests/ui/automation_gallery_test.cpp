// Pictures of automation for review, in both themes, at 1280×720 and at the window's smallest
// size: a running repeat and a sequence on their tiles, automatic answers in the output, the
// send bar in key-by-key mode with local echo, the answers' editor and the editor of a sequence.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "dialogs/answer_rules_editor.h"
#include "dialogs/macro_automation_section.h"
#include "dialogs/quick_command_editor.h"
#include "providers/app_state.h"
#include "screens/key_by_key.h"
#include "screens/quick_command_tile.h"
#include "screens/quick_commands_panel.h"
#include "services/window_state_service.h"
#include "session/session_controller.h"
#include "ui/gallery_support.h"
#include "ui/list_test_support.h"

namespace quorl {
namespace {

using test::expectNoMissingGlyphs;
using test::spinUntil;
using test::waitForTopLevel;

// Saves pictures of the whole program at work against a TCP peer on the local host. Each pass of
// the loop writes a workspace, starts the program from it, opens the link, and sets an answer, a
// repeat and a sequence going before the first picture. Then it opens the two editors one after
// the other for the next pictures. stop() ends a pass, so that the next start() reads its own
// workspace. Missing glyphs and dialogs too large for the window are checked on the way.
class AutomationGallery : public test::GalleryFixture {
 protected:
  // A failed ASSERT can leave the test with a dialog still open, so dialogs are closed before the
  // base class takes the window down.
  void TearDown() override {
    test::closeOpenDialogs();
    GalleryFixture::TearDown();
  }
  // Lets go of the shell first, then the state and the storage, so start() can build them anew
  // within the same test.
  void stop() {
    _shell.reset();
    _state.reset();
    _storage.reset();
  }
  QImage shotWith(QDialog* dialog) {
    QTest::qWait(400);  // the entrance
    // The offset centres the dialog in the picture: one 500 wide in a 1280 window starts at x =
    // 390.
    return shot(dialog, QPoint((window()->width() - dialog->width()) / 2, (window()->height() - dialog->height()) / 2));
  }
};

TEST_F(AutomationGallery, RunsAnswersKeyByKeyAndEditorsInBothThemesAndSizes) {
  const struct {
    const char* suffix;
    int width, height;
  } sizes[] = {{"1280x720", 1280, 720},
               {"min", WindowStateService::kMinimumSize.width(), WindowStateService::kMinimumSize.height()}};
  // Two sizes in two themes make four passes with three pictures each. The theme and size in
  // `name` keep them from overwriting one another.
  for (const auto& size : sizes) {
    for (const bool dark : {true, false}) {
      const QString name = (dark ? QStringLiteral("dark-") : QStringLiteral("light-")) + QLatin1String(size.suffix);
      SCOPED_TRACE(name.toStdString());
      // Made anew in each pass; its port goes into the workspace below, so the peer must exist
      // before that is written.
      test::LoopbackPeer peer;
      // The sequence m2 has to be still running when the picture is taken: its expect step waits
      // up to 60000 ms for OK or READY, and the peer sends neither. m1 stays busy by repeating
      // every 500 ms.
      const Json automation = Json::parse(R"({
        "answers": {"maxPerSecond": 5, "rules": [
          {"id": "r1", "name": "Логин", "match": "text", "pattern": "login:", "reply": "admin#0D"},
          {"id": "r2", "name": "Рукопожатие", "match": "hex", "pattern": "7E 01 02 7E", "reply": "7E 81 02 7E",
           "replyMode": "hex", "delayMs": 50, "once": true}]},
        "macros": [
          {"id": "m1", "name": "Опрос состояния", "payload": "STATUS?#0D", "mode": "text", "repeatMs": 500},
          {"id": "m2", "name": "Вход на щит", "payload": "", "mode": "text", "loops": 0, "steps": [
            {"kind": "send", "payload": "AT#0D"},
            {"kind": "expect", "match": "regex", "pattern": "OK|READY", "ms": 60000, "onTimeout": "continue"},
            {"kind": "wait", "ms": 500}]},
          {"id": "m3", "name": "Версия", "payload": "ver#0D", "mode": "text"}]})");
      // Must come before start(), which loads it. The id "s1" also gives the panel its object
      // name, "macros-s1", looked up below.
      writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", size.width}, {"height", size.height}}},
                          {"sessions", Json::array({Json{{"id", "s1"},
                                                         {"title", "Щит 3"},
                                                         {"connection", Json{{"kind", "tcpClient"},
                                                                             {"host", "127.0.0.1"},
                                                                             {"port", int(peer.port())}}},
                                                         {"send", Json{{"keyByKey", true}, {"localEcho", true}}},
                                                         {"answers", automation["answers"]},
                                                         {"macros", automation["macros"]}}})}});
      start();
      ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
      SessionController* session = state().activeSession();
      session->openLink();
      ASSERT_TRUE(peer.accept());
      // The peer can accept before the session has noticed the connection, so sending is awaited
      // separately.
      ASSERT_TRUE(spinUntil([&] { return session->canSend(); }));
      auto* panel = window()->findChild<QuickCommandsPanel*>(QStringLiteral("macros-s1"));
      ASSERT_NE(panel, nullptr);
      peer.write("Welcome to PLC-3\r\nlogin: ");
      // Rule r1 finds "login:" in the text and answers admin#0D, where #0D goes out as the byte
      // 0x0D, hence "\r". The comparison is exact, so it has to come before the macros start
      // sending to the same peer.
      ASSERT_TRUE(spinUntil([&] { return peer.received() == "admin\r"; }));
      QTest::mouseClick(panel->tile("m1"), Qt::LeftButton);
      QTest::mouseClick(panel->tile("m2"), Qt::LeftButton);
      ASSERT_TRUE(spinUntil([&] { return panel->tile("m1")->isRunning() && panel->tile("m2")->isRunning(); }));
      // At 500 ms apart, m1 repeats about twice in this time, so the output shows more than its
      // first send.
      QTest::qWait(1100);  // a few repeats
      expectNoMissingGlyphs(window());
      save(shot(), QStringLiteral("automation-running-") + name);
      // Stopped before the editors open; m2 could otherwise wait for the rest of its minute.
      session->automation().stopAll();

      QTest::mouseClick(panel->answersButton(), Qt::LeftButton);
      auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("answersDialog"));
      ASSERT_NE(dialog, nullptr);
      expectNoMissingGlyphs(dialog);
      // The limit matters most in the passes at the window's smallest size.
      EXPECT_LE(dialog->width(), window()->width()) << "the answers' editor is wider than the window";
      save(shotWith(dialog), QStringLiteral("automation-answers-") + name);
      test::closeOpenDialogs();
      // The next click is meant for a tile of the main window, so the first dialog has to be gone
      // by then.
      ASSERT_TRUE(spinUntil([&] { return !test::findTopLevel(QStringLiteral("answersDialog")); }));

      // The right button opens the tile's editor, while the left one used above runs the macro.
      QTest::mouseClick(panel->tile("m2"), Qt::RightButton);
      dialog = waitForTopLevel<QDialog>(QStringLiteral("macroDialog"));
      ASSERT_NE(dialog, nullptr);
      expectNoMissingGlyphs(dialog);
      EXPECT_LE(dialog->height(), window()->height()) << "the sequence editor is taller than the window";
      save(shotWith(dialog), QStringLiteral("automation-sequence-") + name);
      test::closeOpenDialogs();
      stop();
    }
  }
}

}  // namespace
}  // namespace quorl
