// Key-by-key mode of the send bar over a real TCP link: each key goes out at once as a terminal
// sends it (Ctrl+C as 0x03, arrows as escape sequences, Backspace as chosen), the line stays
// empty, Ctrl+Tab still leaves the line, and local echo shows the typed text in the output.
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "screens/key_by_key.h"
#include "screens/send_input.h"
#include "screens/switch_box.h"
#include "ui/bars_fixture.h"

namespace quorl {
namespace {

using test::spinUntil;

// Covers key-by-key mode from the inside out: first the mapping from a key press to bytes, then
// the JSON form of the settings, then the whole path from the input of the send bar through the
// session to the listener. The link test is one long sequence in which later steps build on
// earlier ones: the listener keeps adding to what it received, and the Backspace and echo choices
// made halfway are still expected in the saved document at the end.
TEST(KeyByKeyBytes, KeysAsATerminalSendsThem) {
  SendSettings settings;  // line ending CR+LF, Backspace DEL
  // Differs from `settings` in both the ending and the Backspace choice, so two sets cover Return
  // as 0D 0A or a bare 0D, and Backspace as 7F or 08.
  SendSettings noEnding = settings.copyWith({.lineEnding = LineEnding::none, .backspace = BackspaceKey::ctrlH});
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    // The text a key event would carry. Ctrl+Z has none and is still expected to give 1A, so that
    // byte has to come from the key and modifier.
    const char* text;
    const SendSettings* settings;
    // std::nullopt marks a press that gives the device nothing, such as Shift alone or Ctrl+Tab.
    // It never equals a present but empty byte array.
    std::optional<QByteArray> bytes;
  } cases[] = {
      {Qt::Key_C, Qt::ControlModifier, "\x03", &settings, QByteArray("\x03")},
      {Qt::Key_Z, Qt::ControlModifier, "", &settings, QByteArray("\x1a")},
      {Qt::Key_A, Qt::NoModifier, "a", &settings, QByteArray("a")},
      {Qt::Key_unknown, Qt::NoModifier, "Ж", &settings, QByteArray("\xd0\x96")},
      {Qt::Key_Tab, Qt::NoModifier, "\t", &settings, QByteArray("\t")},
      {Qt::Key_Tab, Qt::ControlModifier, "", &settings, std::nullopt},
      {Qt::Key_Up, Qt::NoModifier, "", &settings, QByteArray("\x1b[A")},
      {Qt::Key_Left, Qt::NoModifier, "", &settings, QByteArray("\x1b[D")},
      {Qt::Key_Delete, Qt::NoModifier, "", &settings, QByteArray("\x1b[3~")},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", &settings, QByteArray("\x1b")},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", &settings, QByteArray("\x7f")},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", &noEnding, QByteArray("\x08")},
      {Qt::Key_Return, Qt::NoModifier, "\r", &settings, QByteArray("\r\n")},
      {Qt::Key_Return, Qt::NoModifier, "\r", &noEnding, QByteArray("\r")},
      {Qt::Key_Shift, Qt::ShiftModifier, "", &settings, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // For the key Qt has no code for, the text decides: "Ж" is U+0416, which UTF-8 encodes as D0
    // 96.
    EXPECT_EQ(keyByKeyBytes(c.key, c.modifiers, QString::fromUtf8(c.text), *c.settings, ByteCodec::utf8), c.bytes);
  }
}

TEST(KeyByKeyJson, TheNewSendKeysRoundTripAndOlderSettingsAreWrittenAsBefore) {
  // Each of the three fields is moved off its default, so losing one in either direction breaks
  // the equality below.
  const SendSettings on = SendSettings{}.copyWith({.keyByKey = true, .localEcho = true, .backspace = BackspaceKey::ctrlH});
  const Json json = on.toJson();
  EXPECT_EQ(json["backspace"], "ctrlH");
  EXPECT_EQ(SendSettings::fromJson(json), on);
  const Json plain = SendSettings{}.toJson();
  // Fields at their defaults are left out, so settings that never used this mode gain no keys.
  EXPECT_FALSE(plain.contains("keyByKey") || plain.contains("localEcho") || plain.contains("backspace"));
}

class KeyByKeyTest : public test::BarsFixture {
 protected:
  KeyByKeyControls* controls() { return sendBar()->findChild<KeyByKeyControls*>(); }
};

TEST_F(KeyByKeyTest, EachKeyGoesOutAsTypedAndLocalEchoShowsIt) {
  startConnected();
  ASSERT_NE(controls(), nullptr);
  EXPECT_FALSE(controls()->echoSwitch()->isVisible());
  QTest::mouseClick(controls()->modeSwitch(), Qt::LeftButton);
  // Read without waiting: the click must have changed the session's settings by the time it
  // returns.
  ASSERT_TRUE(session()->sendSettings().keyByKey);
  EXPECT_TRUE(controls()->modeSwitch()->isChecked());
  EXPECT_TRUE(controls()->echoSwitch()->isVisible());
  EXPECT_FALSE(controls()->modeSwitch()->accessibleName().isEmpty());
  ASSERT_TRUE(spinUntil([&] { return sendBar()->input()->placeholderText() == KeyByKeyControls::kHint; }));
  // No line to send as text or hex: the send mode and the send button give their room to the keys.
  QWidget* sendButton = sendBar()->findChild<QWidget*>(QStringLiteral("sendButton"));
  // Both pointers are kept, because the end of the test checks that the same two widgets return
  // when the mode is switched off.
  QWidget* sendMode = sendBar()->findChild<QWidget*>(QStringLiteral("sendModeSwitch"));
  ASSERT_TRUE(sendButton && sendMode);
  EXPECT_FALSE(sendButton->isVisible());
  EXPECT_FALSE(sendMode->isVisible());
  EXPECT_TRUE(sendBar()->findChild<QWidget*>(QStringLiteral("endingSwitch"))->isVisible()) << "Return sends it";

  sendBar()->input()->setFocus();
  QTest::keyClicks(sendBar()->input(), QStringLiteral("ls"));
  QTest::keyClick(sendBar()->input(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(sendBar()->input(), Qt::Key_Tab);
  QTest::keyClick(sendBar()->input(), Qt::Key_Up);
  QTest::keyClick(sendBar()->input(), Qt::Key_Backspace);
  // Exact comparison of the whole stream, eight bytes: 6C 73, 03, 09, 1B 5B 41, 7F. A line ending
  // slipped in or a key out of order fails it.
  ASSERT_TRUE(spinUntil([&] { return listener.received() == QByteArray("ls\x03\t\x1b[A\x7f"); }))
      << listener.received().toHex().toStdString();
  EXPECT_TRUE(sendBar()->input()->text().isEmpty()) << "nothing is kept in the line";
  EXPECT_EQ(session()->exportText().find(">> ls"), std::string::npos) << "no echo unless asked";

  QTest::mouseClick(controls()->backspaceSwitch(), Qt::LeftButton);
  QTest::mouseClick(controls()->echoSwitch(), Qt::LeftButton);
  EXPECT_TRUE(controls()->echoSwitch()->isChecked());
  // The listener is not emptied between steps, so what follows is compared as this snapshot plus
  // the new bytes.
  const QByteArray before = listener.received();
  sendBar()->input()->setFocus();
  QTest::keyClicks(sendBar()->input(), QStringLiteral("id"));
  QTest::keyClick(sendBar()->input(), Qt::Key_Backspace);
  ASSERT_TRUE(spinUntil([&] { return listener.received() == before + QByteArray("id\x08"); }));
  // The two letters left as separate keys but must stand together in one echoed row.
  EXPECT_NE(session()->exportText().find(">> id"), std::string::npos) << session()->exportText();

  // Ctrl+Tab is not the device's: the focus leaves the line.
  QTest::keyClick(sendBar()->input(), Qt::Key_Tab, Qt::ControlModifier);
  // Nothing is expected to arrive, so there is no condition to wait for; a fixed pause gives a
  // stray byte time to show up.
  QTest::qWait(50);
  EXPECT_EQ(listener.received(), before + QByteArray("id\x08"));

  QTest::mouseClick(controls()->modeSwitch(), Qt::LeftButton);
  EXPECT_FALSE(session()->sendSettings().keyByKey);
  EXPECT_TRUE(sendButton->isVisible());
  EXPECT_TRUE(sendMode->isVisible());
  // Switched on again because a default value is not written, and the checks below need the key in
  // the document.
  QTest::mouseClick(controls()->modeSwitch(), Qt::LeftButton);

  const Json saved = flushedDocument()["sessions"][0]["send"];
  EXPECT_EQ(saved["keyByKey"], true);
  EXPECT_EQ(saved["localEcho"], true);
  EXPECT_EQ(saved["backspace"], "ctrlH");
}

}  // namespace
}  // namespace quorl
