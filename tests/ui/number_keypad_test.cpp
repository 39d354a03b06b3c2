// The number keypad: its typing rules, on its own keys and on the keyboard, and what it hands
// back on Enter, Escape and "Отмена".
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "dialogs/number_keypad.h"
#include "ui/tool_fixtures.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;

// Drives the keypad at two levels. The parameterised test builds the widget directly and replays a
// table of key strings, once by clicking its own keys and once by keyboard, so both inputs are
// held to one set of rules. The other test goes through showNumberKeypad, finds the keypad as a
// top-level window and checks what the caller finally receives. A result is read only after done()
// turns true, since the answer arrives through the event loop.
struct TypingCase {
  const char* name;
  std::int64_t initial;
  std::int64_t min;
  std::int64_t max;
  const char* keys;  // digits, and B for backspace
  const char* text;  // the typed text afterwards
  bool ok;           // whether the accept key works
};

// The first key decides what happens to the starting value: a digit replaces it (1, then 5, gives
// 5 and not 15), while B edits it (12 becomes 1). In "B03" the B empties the text, 0 gives "0",
// and 3 takes the place of that zero. Bounds do not stop typing: 30 stays on display with a
// maximum of 22, and only acceptance is refused.
const TypingCase kTyping[] = {
    {"FirstDigitReplacesTheStart", 1, 0, 100, "5", "5", true},
    {"SecondDigitAppends", 1, 0, 100, "57", "57", true},
    {"BackspaceToEmpty", 1, 0, 100, "B", "", false},
    {"DigitAfterEmptyAppends", 1, 0, 100, "B5", "5", true},
    {"NoLeadingZeroAfterEmpty", 1, 0, 100, "B03", "3", true},
    {"ZeroStaysSingle", 7, 0, 100, "00", "0", true},
    {"BackspaceDropsLastDigit", 12, 0, 100, "B", "1", true},
    {"SeventhDigitIgnored", 1, 0, 999999, "1234567", "123456", true},
    {"AboveMaximum", 3, 1, 22, "30", "30", false},
    {"BelowMinimum", 23, 23, 25, "BB1", "1", false},
};

class NumberKeypadTyping : public test::ToolWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NumberKeypadTyping, FollowsTheTypingRules) {
  const bool keyboard = GetParam();
  const QColor error = ThemeFade::shared().theme().palette().error;
  for (const TypingCase& c : kTyping) {
    SCOPED_TRACE(c.name);
    NumberKeypad keypad(_host.get(), QStringLiteral("Значение"), c.initial, c.min, c.max);
    keypad.show();
    for (const char* k = c.keys; *k; ++k) {
      if (keyboard) {
        // Qt numbers its digit keys consecutively, so '7' minus '0' added to Key_0 gives Key_7.
        QTest::keyClick(&keypad, *k == 'B' ? Qt::Key_Backspace : Qt::Key(Qt::Key_0 + (*k - '0')));
      } else {
        QAbstractButton* key = *k == 'B' ? keypad.backspaceKey() : keypad.key(*k - '0');
        QTest::mouseClick(key, Qt::LeftButton);
      }
    }
    EXPECT_EQ(keypad.text(), QString::fromLatin1(c.text));
    EXPECT_EQ(keypad.ok(), c.ok);
    EXPECT_EQ(keypad.acceptKey()->isEnabled(), c.ok);
    // Empty text is displayed as a dash, so the display and text() differ in just that case.
    EXPECT_EQ(keypad.display()->text(), *c.text ? QString::fromLatin1(c.text) : QStringLiteral("—"));
    // QColor::name() gives the #rrggbb form, so this relies on the style sheet spelling the error
    // colour that way.
    EXPECT_EQ(keypad.display()->styleSheet().contains(error.name()), !c.ok);
    keypad.reject();
  }
}

INSTANTIATE_TEST_SUITE_P(KeysAndKeyboard, NumberKeypadTyping, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Keyboard" : "OnScreenKeys"; });

class NumberKeypadResult : public test::ToolWindowTest {};

TEST_F(NumberKeypadResult, EnterAcceptsOnlyWithinBoundsAndCancelGivesNothing) {
  {
    auto running = test::start(showNumberKeypad(_host.get(), QStringLiteral("Реле"), 3, 1, 22));
    auto* keypad = waitForTopLevel<NumberKeypad>(QStringLiteral("numberKeypad"));
    ASSERT_NE(keypad, nullptr);
    QTest::keyClick(keypad, Qt::Key_3);
    QTest::keyClick(keypad, Qt::Key_0);
    QTest::keyClick(keypad, Qt::Key_Return);  // 30 lies outside 1–22: nothing happens
    // Gives a wrongly accepted value time to arrive; checked at once, done() could still be false
    // for the wrong reason.
    QTest::qWait(50);
    EXPECT_TRUE(keypad->isVisible());
    EXPECT_FALSE(running.done());
    QTest::keyClick(keypad, Qt::Key_Backspace);
    // The number pad's Enter is a different key code from Key_Return above, so both are exercised.
    // The text is 3 again after the backspace.
    QTest::keyClick(keypad, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    // Under the two dereferences lies the dialog's own answer, an optional: a number when
    // accepted, nullopt when cancelled.
    EXPECT_EQ(**running.result, std::optional<std::int64_t>(3));
  }
  {
    auto running = test::start(showNumberKeypad(_host.get(), QStringLiteral("Реле"), 3, 1, 22));
    auto* keypad = waitForTopLevel<NumberKeypad>(QStringLiteral("numberKeypad"));
    ASSERT_NE(keypad, nullptr);
    QTest::keyClick(keypad, Qt::Key_7);
    QTest::keyClick(keypad, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    // The typed 7 lies within 1–22, so an empty answer shows that Escape drops even an acceptable
    // value.
    EXPECT_EQ(**running.result, std::nullopt);
  }
  {
    auto running = test::start(showNumberKeypad(_host.get(), QStringLiteral("Реле"), 3, 1, 22));
    auto* keypad = waitForTopLevel<NumberKeypad>(QStringLiteral("numberKeypad"));
    ASSERT_NE(keypad, nullptr);
    QTest::mouseClick(keypad->key(9), Qt::LeftButton);
    QTest::mouseClick(keypad->findChild<QPushButton*>(QStringLiteral("keypadCancel")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    EXPECT_EQ(**running.result, std::nullopt);
  }
  {
    auto running = test::start(showNumberKeypad(_host.get(), QStringLiteral("Реле"), 3, 1, 22));
    auto* keypad = waitForTopLevel<NumberKeypad>(QStringLiteral("numberKeypad"));
    ASSERT_NE(keypad, nullptr);
    QTest::mouseClick(keypad->key(1), Qt::LeftButton);
    QTest::mouseClick(keypad->key(2), Qt::LeftButton);
    QTest::mouseClick(keypad->acceptKey(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return running.done(); }));
    // The 1 replaces the starting 3 and the 2 is appended, giving 12.
    EXPECT_EQ(**running.result, std::optional<std::int64_t>(12));
  }
}

}  // namespace
}  // namespace quorl
