// The send bar over a real TCP link to a loopback listener and a real workspace file: the live
// byte count, format errors in the error line, bytes reaching the peer, the history under held
// arrows, keeping the input, the format and ending switches, and the frame builder hand-over.
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "screens/send_button.h"
#include "screens/send_input.h"
#include "screens/switch_box.h"
#include "session/speed_test.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_icon_button.h"

namespace quorl {
namespace {

using test::chooseFromMenu;
using test::spinUntil;

class SendBarTest : public test::BarsFixture {
 protected:
  void type(const QString& text) {
    bar()->input()->clear();
    QTest::keyClicks(bar()->input(), text);
  }
  void enter() { QTest::keyClick(bar()->input(), Qt::Key_Return); }
  // A key press as the keyboard sends it; `repeat` marks the presses of a held key.
  void press(Qt::Key key, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(bar()->input(), &event);
  }
  bool peerGot(const QByteArray& bytes) {
    return spinUntil([&] { return listener.received() == bytes; }, 3000);
  }
  SendBar* bar() { return sendBar(); }
};

TEST_F(SendBarTest, CountsTheBytesTheLineWillBecome) {
  startConnected();
  const struct {
    const char* mode;
    const char* ending;
    const char* text;
    const char* count;  // "" for none
  } cases[] = {
      {"hex", "crlf", "41 42", "2 Б"},       {"hex", "crlf", "4", ""},          {"hex", "crlf", "7G", ""},
      {"hex", "crlf", "0x7E,FF-22", "3 Б"},  {"text", "crlf", "AB", "4 Б"},     {"text", "none", "AB", "2 Б"},
      {"text", "lf", "#0D##", "3 Б"},         {"text", "crlf", "Ж", "4 Б"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.ending + " " + c.text);
    session()->setSendSettings(SendSettings::fromJson(Json{{"mode", c.mode}, {"lineEnding", c.ending}}));
    bar()->input()->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(bar()->input()->countText(), QString::fromUtf8(c.count));
    // A reader gets the count too, in words.
    const QString described = QAccessible::queryAccessibleInterface(bar()->input())->text(QAccessible::Description);
    if (*c.count) EXPECT_EQ(described, QString::fromUtf8(c.count).replace(QStringLiteral(" Б"), QStringLiteral(" байт")));
    else EXPECT_FALSE(described.endsWith(QStringLiteral(" байт"))) << described.toStdString();
    EXPECT_TRUE(bar()->sendButton()->isEnabled()) << "a line that is not empty can always be sent";
  }
  bar()->input()->clear();
  EXPECT_EQ(bar()->input()->countText(), QString());
  EXPECT_FALSE(bar()->sendButton()->isEnabled());
}

TEST_F(SendBarTest, SingleHexDigitShowsTheFormatErrorAndKeepsTheLine) {
  startConnected(Json::object(), Json{{"mode", "hex"}});
  type(QStringLiteral("4"));
  enter();
  ASSERT_TRUE(spinUntil([&] { return bar()->errorText().has_value(); }));
  EXPECT_EQ(*bar()->errorText(), QStringLiteral("Нечётное число HEX-цифр (1)"));
  ASSERT_NE(bar()->errorLabel(), nullptr);
  EXPECT_EQ(bar()->errorLabel()->text(), QStringLiteral("Нечётное число HEX-цифр (1)"));
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("4")) << "a line that fails stays to be corrected";
  EXPECT_TRUE(session()->inputHistory().isEmpty());
  QTest::qWait(100);
  EXPECT_TRUE(listener.received().isEmpty());
  // The error line takes room above the input, then gives it back when dismissed.
  EXPECT_TRUE(spinUntil([&] { return bar()->findChild<QWidget*>(QStringLiteral("sendErrorHolder"))->height() > 10; }));
  QTest::mouseClick(bar()->errorCloseButton(), Qt::LeftButton);
  EXPECT_FALSE(bar()->errorText().has_value());
  EXPECT_TRUE(spinUntil([&] { return bar()->findChild<QWidget*>(QStringLiteral("sendErrorHolder"))->height() == 0; }));
  EXPECT_TRUE(spinUntil([&] { return bar()->errorLabel() == nullptr; }));

  // A good line after a bad one clears the error.
  type(QStringLiteral("7G"));
  enter();
  ASSERT_TRUE(spinUntil([&] { return bar()->errorText().has_value(); }));
  EXPECT_EQ(*bar()->errorText(), QStringLiteral("Недопустимый символ \"G\" в HEX-строке"));
  type(QStringLiteral("7E 01"));
  enter();
  EXPECT_TRUE(peerGot(QByteArray::fromHex("7E01")));
  EXPECT_TRUE(spinUntil([&] { return !bar()->errorText().has_value(); }));
}

TEST_F(SendBarTest, EnterAndTheButtonSendTheLineToThePeer) {
  startWith(Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", listener.port()}});
  // No link: the line and the button are off, and the hint says why.
  EXPECT_FALSE(bar()->input()->isEnabled());
  EXPECT_FALSE(bar()->sendButton()->isEnabled());
  EXPECT_EQ(bar()->input()->placeholderText(), QStringLiteral("Нет соединения"));
  openLink();
  EXPECT_TRUE(bar()->input()->isEnabled());
  EXPECT_EQ(bar()->input()->placeholderText(), SendBar::kTextHint);

  type(QStringLiteral("AT#0D"));
  bar()->sendButton()->setFocus();
  enter();
  EXPECT_TRUE(peerGot(QByteArray("AT\r\r\n")));
  EXPECT_TRUE(spinUntil([&] { return bar()->input()->text().isEmpty(); })) << "the line is cleared after a send";
  EXPECT_TRUE(spinUntil([&] { return bar()->input()->hasFocus(); })) << "the focus goes back to the line";

  type(QStringLiteral("ping"));
  QTest::mouseClick(bar()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(peerGot(QByteArray("AT\r\r\nping\r\n")));
  EXPECT_EQ(session()->inputHistory(), QStringList({"AT#0D", "ping"}));
  EXPECT_FALSE(bar()->errorText().has_value());

  // Enter on an empty line sends nothing and shows nothing.
  enter();
  QTest::qWait(100);
  EXPECT_EQ(listener.received(), QByteArray("AT\r\r\nping\r\n"));
  EXPECT_FALSE(bar()->errorText().has_value());
}

TEST_F(SendBarTest, ArrowsWalkTheHistoryAndAHeldArrowStepsOnce) {
  startConnected();
  press(Qt::Key_Up);
  EXPECT_EQ(bar()->input()->text(), QString()) << "no history: the line stays empty";
  for (const char* line : {"one", "two", "three"}) {
    type(QString::fromLatin1(line));
    enter();
    ASSERT_TRUE(spinUntil([&] { return bar()->input()->text().isEmpty(); }));
  }
  press(Qt::Key_Up);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("three"));
  EXPECT_EQ(bar()->input()->cursorPosition(), 5);
  press(Qt::Key_Up, true);  // the key is held: its repeats do not step
  press(Qt::Key_Up, true);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("three"));
  press(Qt::Key_Up);
  press(Qt::Key_Up);
  press(Qt::Key_Up);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("one")) << "up from the oldest stays there";
  press(Qt::Key_Down);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("two"));
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(bar()->input()->text(), QString()) << "down past the newest ends browsing";

  // A send resets the walk: the next Up starts from the newest line again.
  press(Qt::Key_Up);
  press(Qt::Key_Up);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("two"));
  enter();
  ASSERT_TRUE(spinUntil([&] { return bar()->input()->text().isEmpty(); }));
  press(Qt::Key_Up);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("two"));
}

TEST_F(SendBarTest, KeptInputIsSelectedSoEnterSendsItAgain) {
  startConnected(Json::object(), Json{{"keepInput", true}, {"lineEnding", "none"}});
  type(QStringLiteral("ping"));
  enter();
  ASSERT_TRUE(peerGot(QByteArray("ping")));
  ASSERT_TRUE(spinUntil([&] { return bar()->input()->selectedText() == QStringLiteral("ping"); }));
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("ping"));
  enter();
  EXPECT_TRUE(peerGot(QByteArray("pingping")));
  // Typing replaces the selected line.
  QTest::keyClicks(bar()->input(), QStringLiteral("x"));
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("x"));
}

TEST_F(SendBarTest, FormatAndEndingSwitchesChangeTheSavedSendSettings) {
  startConnected();
  SwitchBox* mode = bar()->modeSwitch();
  SwitchBox* ending = bar()->endingSwitch();
  EXPECT_EQ(mode->word(), QStringLiteral("Текст"));
  EXPECT_EQ(ending->word(), QStringLiteral("CR+LF"));
  EXPECT_EQ(mode->accessibleName(), QStringLiteral("Формат ввода: текст или байты в HEX"));

  QTest::mouseClick(ending, Qt::LeftButton);
  ASSERT_TRUE(chooseFromMenu(QStringLiteral("endingMenu"), QStringLiteral("LF (\\n)")));
  EXPECT_EQ(ending->word(), QStringLiteral("LF"));
  EXPECT_EQ(savedSession().at("send").at("lineEnding"), "lf");

  QTest::mouseClick(mode, Qt::LeftButton);
  EXPECT_EQ(mode->word(), QStringLiteral("HEX"));
  EXPECT_FALSE(ending->isVisibleTo(bar())) << "hex input has no line ending";
  EXPECT_EQ(bar()->input()->placeholderText(), SendBar::kHexHint);
  EXPECT_TRUE(bar()->input()->font().fixedPitch() || QFontInfo(bar()->input()->font()).fixedPitch());
  const Json saved = savedSession().at("send");
  EXPECT_EQ(saved.at("mode"), "hex");
  EXPECT_EQ(saved.at("lineEnding"), "lf");

  QTest::mouseClick(mode, Qt::LeftButton);
  EXPECT_TRUE(ending->isVisibleTo(bar()));
  EXPECT_EQ(savedSession().at("send").at("mode"), "text");
}

TEST_F(SendBarTest, BuilderButtonOnlyInTheDavViewAndItsFramesLandInTheLine) {
  startConnected();
  EXPECT_FALSE(bar()->builderButton()->isVisibleTo(bar()));
  session()->setDisplay(session()->display().copyWith({.viewMode = ViewMode::protocol}));
  ASSERT_TRUE(bar()->builderButton()->isVisibleTo(bar()));
  EXPECT_EQ(bar()->builderButton()->accessibleName(), QStringLiteral("Собрать кадр DAV по командам"));
  QSignalSpy asked(bar(), &SendBar::builderRequested);
  QTest::mouseClick(bar()->builderButton(), Qt::LeftButton);
  EXPECT_EQ(asked.count(), 1);

  // Put into the line: the bar switches to hex (and saves it), nothing is sent.
  const std::vector<std::uint8_t> frame{0x7E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x0a, 0xAB, 0xCD};
  EXPECT_EQ(QCoro::waitFor(bar()->takeFrame({frame, false})), std::nullopt);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("7E 02 00 00 00 00 01 00 01 0A AB CD"));
  EXPECT_EQ(bar()->input()->cursorPosition(), bar()->input()->text().size());
  EXPECT_EQ(bar()->input()->countText(), QStringLiteral("12 Б"));
  EXPECT_EQ(session()->sendSettings().mode, SendMode::hex);
  EXPECT_EQ(savedSession().at("send").at("mode"), "hex");
  QTest::qWait(100);
  EXPECT_TRUE(listener.received().isEmpty());

  // Sent at once: the peer gets the frame and the builder hears no error.
  EXPECT_EQ(QCoro::waitFor(bar()->takeFrame({frame, true})), std::nullopt);
  EXPECT_TRUE(peerGot(QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()))));

  // Without a link the builder hears why.
  QCoro::waitFor(session()->closeLink());
  EXPECT_EQ(QCoro::waitFor(bar()->takeFrame({frame, true})), std::optional<QString>(QStringLiteral("Нет соединения")));
}

// A device that stops reading: once the link's send queue is full, every way of sending (the
// line, a quick command, the frame builder, the speed test) is refused with the same text,
// shown in the error line; when the device reads again the line goes out.
TEST_F(SendBarTest, AFullSendQueueRefusesEverySendUntilTheDeviceReads) {
  startConnected(Json::object(), Json{{"lineEnding", "none"}});
  listener.setReading(false);
  const QString full = QStringLiteral("Очередь отправки заполнена: устройство не принимает данные");
  // Filled up to the last byte: a send that does not fit is refused, a smaller one may still
  // fit, down to a single byte.
  qsizetype chunk = 256 * 1024;
  qint64 taken = 0;
  std::optional<QString> refusal;
  while (taken < 256 * 1024 * 1024) {
    refusal = QCoro::waitFor(session()->sendBytes(QByteArray(chunk, 'x'), false));
    if (!refusal) {
      taken += chunk;
    } else if (chunk > 1) {
      ASSERT_EQ(refusal, std::optional<QString>(full));
      chunk /= 2;
    } else {
      break;
    }
  }
  ASSERT_EQ(refusal, std::optional<QString>(full)) << "after " << taken << " bytes";

  type(QStringLiteral("ping"));
  enter();
  ASSERT_TRUE(spinUntil([&] { return bar()->errorText().has_value(); }));
  EXPECT_EQ(*bar()->errorText(), full);
  ASSERT_NE(bar()->errorLabel(), nullptr);
  EXPECT_EQ(bar()->errorLabel()->text(), full);
  EXPECT_EQ(bar()->input()->text(), QStringLiteral("ping")) << "a refused line stays to be sent again";
  EXPECT_NE(session()->exportText().find((QStringLiteral("Ошибка отправки: ") + full).toStdString()),
            std::string::npos);

  Macro macro;
  macro.name = "Опрос";
  macro.payload = "status";
  EXPECT_EQ(QCoro::waitFor(session()->sendMacro(macro)), std::optional<QString>(full));
  const std::vector<std::uint8_t> frame{0x7E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x0a, 0xAB, 0xCD};
  EXPECT_EQ(QCoro::waitFor(bar()->takeFrame({frame, true})), std::optional<QString>(full));
  SpeedTest speed(session());
  speed.start();
  EXPECT_TRUE(spinUntil([&] { return !speed.running(); }));
  EXPECT_EQ(speed.lastError(), std::optional<QString>(full));

  // The device reads again: what was taken arrives, and the line goes out after it.
  listener.setReading(true);
  session()->setSendSettings(SendSettings::fromJson(Json{{"lineEnding", "none"}}));  // the frame made it hex
  ASSERT_TRUE(spinUntil([&] { return listener.received().size() == taken; }, 30000))
      << listener.received().size() << " of " << taken;
  type(QStringLiteral("ping"));
  enter();
  EXPECT_TRUE(spinUntil([&] { return listener.received().size() == taken + 4; }, 5000));
  EXPECT_TRUE(listener.received().endsWith("xping")) << "nothing refused went out";
  EXPECT_TRUE(spinUntil([&] { return !bar()->errorText().has_value(); }));
}

}  // namespace
}  // namespace quorl
