// Automation in the window over a real workspace and a TCP link to a loopback peer: a repeating
// and a sequence command started and stopped from their tiles (and Escape), the editor making a
// repeating command, and the automatic answers' editor, each change read back from the file.
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "dialogs/answer_rules_editor.h"
#include "dialogs/macro_automation_section.h"
#include "dialogs/quick_command_editor.h"
#include "providers/app_state.h"
#include "screens/quick_command_tile.h"
#include "screens/quick_commands_panel.h"
#include "session/session_controller.h"
#include "ui/list_test_support.h"
#include "ui/window_fixture.h"
#include "ui/accessible_text.h"

namespace quorl {
namespace {

using test::LoopbackPeer;
using test::spinUntil;
using test::typeText;
using test::waitForTopLevel;

QString accessibleDescription(QWidget* widget) { return test::accessibleText(widget, QAccessible::Description); }

// A widget without an accessible interface counts as unchecked, so a wait for the checked state
// runs on to its limit and fails there, with no null pointer followed.
bool accessiblyChecked(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face && face->state().checked;
}

class AutomationPanelTest : public test::WindowFixture {
 protected:
  // Runs after a failed ASSERT as well, so a dialog left open halfway through a test is closed
  // before the base fixture's own teardown.
  void TearDown() override {
    test::closeOpenDialogs();
    WindowFixture::TearDown();
  }

  // The workspace goes to disk before start(), and the link is opened by hand afterwards. Both
  // ends are waited for: the peer must accept the connection, then the session must report that it
  // can send. The function returns void because the ASSERT macros need that.
  void startWith(Json macros) {
    writeWorkspace(Json{{"sessions", Json::array({Json{{"id", "s1"},
                                                        {"title", "Стенд"},
                                                        {"connection", Json{{"kind", "tcpClient"},
                                                                            {"host", "127.0.0.1"},
                                                                            {"port", int(_peer.port())}}},
                                                        {"macros", std::move(macros)}}})}});
    start();
    // Panels are named by session id, so this name has to follow the "s1" written into the
    // workspace above.
    _panel = window()->findChild<QuickCommandsPanel*>(QStringLiteral("macros-s1"));
    ASSERT_NE(_panel, nullptr);
    state().activeSession()->openLink();
    ASSERT_TRUE(_peer.accept());
    ASSERT_TRUE(spinUntil([&] { return state().activeSession()->canSend(); }));
  }

  LoopbackPeer _peer;
  QuickCommandsPanel* _panel = nullptr;
};

TEST_F(AutomationPanelTest, TilesStartAndStopRepeatsAndSequencesAndEscapeStopsASequence) {
  // The repeating command sends P every 50 ms. The sequence sends A and then waits for NEVER,
  // which the test never writes to it, so it stays on its second step until Escape ends it.
  startWith(Json::parse(R"([
    {"id":"r","name":"Опрос","payload":"P","mode":"text","repeatMs":50},
    {"id":"q","name":"Вход","payload":"","mode":"text","loops":1,"steps":[
      {"kind":"send","payload":"A"},{"kind":"expect","match":"text","pattern":"NEVER","ms":60000}]}])"));
  QuickCommandTile* repeat = _panel->tile("r");
  QuickCommandTile* sequence = _panel->tile("q");
  ASSERT_TRUE(repeat && sequence);
  EXPECT_EQ(QuickCommandTile::badge(repeat->macro()), QStringLiteral("↻ 50 мс"));
  EXPECT_EQ(QuickCommandTile::badge(sequence->macro()), QStringLiteral("ШАГИ 2"));

  QTest::mouseClick(repeat, Qt::LeftButton);
  // A command fired once would leave a single P, so three of them prove that at least two repeats
  // followed the first send.
  ASSERT_TRUE(spinUntil([&] { return _peer.received().count('P') >= 3; }));
  ASSERT_TRUE(spinUntil([&] { return repeat->isRunning() && accessiblyChecked(repeat); }));
  // Only the beginning is compared, because the count after it keeps growing while the command
  // repeats.
  EXPECT_TRUE(accessibleDescription(repeat).startsWith(QStringLiteral("идёт · отправлено ")))
      << accessibleDescription(repeat).toStdString();
  QTest::keyClick(repeat, Qt::Key_Space);  // the keyboard's click stops it too
  ASSERT_TRUE(spinUntil([&] { return !repeat->isRunning() && !accessiblyChecked(repeat); }));

  EXPECT_FALSE(_panel->stopSequencesShortcut()->isEnabled()) << "Escape is left alone while nothing runs";
  QTest::mouseClick(sequence, Qt::LeftButton);
  // The P bytes of the first half are still in the received data, so its end is checked and not
  // the whole.
  ASSERT_TRUE(spinUntil([&] { return _peer.received().endsWith("A") && sequence->isRunning(); }));
  // The text can be compared in full here, as the sequence stands still: step 1 of 2 is done and
  // step 2 waits, "loops":1 gives pass 1/1, and A is the one thing sent.
  EXPECT_EQ(accessibleDescription(sequence), QStringLiteral("шаг 2/2 · проход 1/1 · отправлено 1"));
  // A disabled shortcut ignores its key, so pressing Escape before this wait has passed could
  // leave the sequence running.
  ASSERT_TRUE(spinUntil([&] { return _panel->stopSequencesShortcut()->isEnabled(); }));
  QTest::keyClick(window(), Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return !sequence->isRunning(); }));
  EXPECT_NE(state().activeSession()->exportText().find("Последовательность «Вход» остановлена"), std::string::npos);
}

TEST_F(AutomationPanelTest, TheEditorMakesARepeatingCommand) {
  // With no commands to begin with, the single tile awaited below can only be the one made in the
  // editor.
  startWith(Json::array());
  QTest::mouseClick(_panel->addButton(), Qt::LeftButton);
  auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("macroDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* editor = dialog->findChild<QuickCommandEditor*>();
  typeText(editor->nameField(), QStringLiteral("Опрос"));
  typeText(editor->payloadField(), QStringLiteral("STATUS?"));
  // The enum value serves directly as the combo box index, so the order of the choices must match
  // the order of the enum.
  editor->automation()->kindChoice()->setCurrentIndex(MacroAutomationSection::repeat);
  editor->automation()->intervalField()->setValue(250);
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return _panel->tiles().size() == 1; }));
  EXPECT_EQ(_panel->tiles()[0]->macro().repeatMs, 250);
  // The tile shows what the session holds in memory; this second check shows that the interval
  // also reached the file.
  EXPECT_EQ(flushedDocument()["sessions"][0]["macros"][0]["repeatMs"], 250);
}

TEST_F(AutomationPanelTest, TheAnswersEditorSetsTheSessionsRulesWhichThenAnswer) {
  startWith(Json::array());
  // Without rules the button shows its plain title; the count is added once there is a rule, as
  // checked after saving.
  EXPECT_EQ(_panel->answersButton()->text(), QStringLiteral("Автоответы"));
  QTest::mouseClick(_panel->answersButton(), Qt::LeftButton);
  auto* dialog = waitForTopLevel<QDialog>(QStringLiteral("answersDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* editor = dialog->findChild<AnswerRulesEditor*>();
  // The click below needs a button that is on screen, and the dialog can be found before its
  // contents are shown.
  ASSERT_TRUE(spinUntil([&] { return editor->addButton()->isVisible(); }));
  QTest::mouseClick(editor->addButton(), Qt::LeftButton);
  QTableWidget* table = editor->table();
  ASSERT_EQ(table->rowCount(), 1);
  table->item(0, AnswerRulesEditor::patternColumn)->setText(QStringLiteral("login:"));
  // In the reply #0D stands for one carriage return byte: the peer at the end of the test receives
  // "admin\r", six bytes.
  table->item(0, AnswerRulesEditor::replyColumn)->setText(QStringLiteral("admin#0D"));
  EXPECT_FALSE(table->cellWidget(0, AnswerRulesEditor::delayColumn)->accessibleName().isEmpty());
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !test::findTopLevel(QStringLiteral("answersDialog")); }));

  ASSERT_TRUE(spinUntil([&] { return state().activeSession()->answers().rules.size() == 1u; }));
  ASSERT_TRUE(spinUntil([&] { return _panel->answersButton()->text() == QStringLiteral("Автоответы · 1"); }));
  EXPECT_EQ(flushedDocument()["sessions"][0]["answers"]["rules"][0]["pattern"], "login:");

  // The rule is tried on real traffic: the pattern "login:" is found although a space follows it
  // in the received text.
  _peer.write("login: ");
  ASSERT_TRUE(_peer.waitFor(QByteArray("admin\r")));
}

}  // namespace
}  // namespace quorl
