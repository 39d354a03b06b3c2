// The frame builder window against a real session linked to the DAV simulator: choosing an
// operation, editing its fields (pickers, choices, the keypad, the slider), the coloured
// preview, and the hand-over into the line or on to the link.
#include <QAccessible>
#include <QAbstractButton>
#include <QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "dialogs/frame_builder_dialog.h"
#include "dialogs/number_keypad.h"
#include "protocol/dav_catalog.h"
#include "theme/role_color.h"
#include "ui/tool_fixtures.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;

// Takes the operation's number counting from 1, so operation(6) is element 5 of the catalogue.
// Zero or a number past the end makes at() throw instead of reading outside the list. The result
// refers to the catalogue's own entry, which lets a test compare addresses with what the dialog
// holds.
const DavOperation& operation(int number) { return DavCatalog::operations().at(std::size_t(number - 1)); }

// Gives the bytes in the same form as the preview's accessible description, two upper-case hex
// digits each with a space between, so the two can be compared as strings.
QString spaced(const std::vector<std::uint8_t>& bytes) { return QString::fromStdString(Bytes::toHexString(bytes)); }

// Stands in for the window's owner: it supplies the frame IDs and receives the finished frames. A
// test steers the outcome of a hand-over through _held and _answer, and reads what was handed over
// from _handed.
class FrameBuilderTest : public test::ToolWindowTest {
 protected:
  // Opens the builder with IDs counting up from `firstId`; every hand-over is recorded and, when
  // it asks to send, written to the session's link.
  FrameBuilderDialog* open(std::uint32_t firstId = 1) {
    // Must be set before the window opens, because the window asks for its first ID while opening.
    // The callback returns the value and then increments it, so that first ID is firstId itself.
    _nextId = firstId;
    // Both callbacks capture the fixture, and the second is a coroutine that may be suspended for
    // a while, so the fixture and the callback object must outlive a pending hand-over. An empty
    // result means success; a string is the failure text the window shows.
    showDavBuilder(
        _host.get(), [this] { return _nextId++; },
        [this](DavBuildResult result) -> QCoro::Task<std::optional<QString>> {
          // Recorded before the wait and before the outcome is known, so _handed also counts
          // pending and failed attempts.
          _handed.push_back(result);
          while (_held) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
          // Read only after the hold ends, and ahead of the send check, so a forced failure
          // applies to insert and send alike and nothing reaches the link.
          if (_answer) co_return _answer;
          if (!result.send) co_return std::nullopt;
          if (!_session) co_return QStringLiteral("Нет соединения");
          co_return co_await _session->sendBytes(QByteArray(reinterpret_cast<const char*>(result.bytes.data()),
                                                            qsizetype(result.bytes.size())));
        });
    return waitForTopLevel<FrameBuilderDialog>(QStringLiteral("frameBuilder"));
  }

  // The ID the next request will get; the one shown in the window has already been taken from it.
  std::uint32_t _nextId = 1;
  std::vector<DavBuildResult> _handed;
  bool _held = false;                 // while set, a hand-over waits
  std::optional<QString> _answer;     // when set, every hand-over fails with it
};

TEST_F(FrameBuilderTest, OpensOnTheFirstOperationWithAColouredSixteenBytePreview) {
  FrameBuilderDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->operation().title, "Переключить (в том числе импульсом)");
  EXPECT_EQ(dialog->idLabel()->text(), "ID кадра 0x00000001");
  // Relay 1 (sent as 0), "Включить", pulse 0.
  EXPECT_EQ(dialog->previewBytes()->accessibleDescription(), "7E 02 01 00 00 00 01 00 05 05 00 01 00 00 B1 0A");
  // The count is 10 bytes up to and including the command, 4 data bytes (relay, choice and a
  // two-byte pulse) and 2 closing bytes. The length field reads 00 05 because it covers the
  // command and the data, 1 + 4.
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("builderByteCount"))->text(), "16 байт");
  EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("builderSummary"))->text().isEmpty());
  // The ID bytes and the command byte are drawn in their roles' colours.
  const AppTheme& theme = ThemeFade::shared().theme();
  const QString html = dialog->previewBytes()->text();
  // The ID is 00 00 00 01, high byte first, so its last byte must open a coloured span of its own
  // for this text to be found. Other 01 bytes in the frame belong to other roles, hence the search
  // for colour and byte together.
  EXPECT_TRUE(html.contains(QStringLiteral("color:%1\">01").arg(roleColor(FieldRole::id, theme).name()))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("color:%1\">05").arg(roleColor(FieldRole::command, theme).name())));
  EXPECT_TRUE(dialog->insertButton()->isEnabled());
  EXPECT_TRUE(dialog->sendButton()->isEnabled());
  EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("builderWarning")), nullptr);
  EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("builderNote")), nullptr);
  test::expectIconsReadByMeaning(dialog);
}

TEST_F(FrameBuilderTest, FieldsEditedThroughPickerChoiceAndKeypadReachThePreview) {
  FrameBuilderDialog* dialog = open(7);
  ASSERT_NE(dialog, nullptr);
  // Picker names end in the number the user sees, counting from 1, while choice names end in an
  // index counting from 0. Pick 3 therefore goes into the frame as 02.
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("builderPick-0-3")), Qt::LeftButton);
  // Moves off the initial choice and back again, so the accessibility checks further down also
  // show that taking one choice releases the other.
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("builderChoice-1-0")), Qt::LeftButton);
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("builderChoice-1-1")), Qt::LeftButton);
  // The pulse opens the keypad: 2, 0, Enter.
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("builderNumber-2")), Qt::LeftButton);
  auto* keypad = waitForTopLevel<NumberKeypad>(QStringLiteral("numberKeypad"));
  ASSERT_NE(keypad, nullptr);
  QTest::keyClick(keypad, Qt::Key_2);
  QTest::keyClick(keypad, Qt::Key_0);
  QTest::keyClick(keypad, Qt::Key_Return);
  // The keypad is a separate window whose result reaches the field through the event loop, so the
  // preview is read only once the field holds the new text.
  ASSERT_TRUE(spinUntil([&] { return dialog->fieldText(2) == "20"; }));
  // Relay 3 is sent as 02, the choice as 01 and the pulse as 00 14, which is 20 with the high byte
  // first. The ID byte is 07 from open(7), and the two closing bytes differ from those of the
  // opening frame.
  EXPECT_EQ(dialog->previewBytes()->accessibleDescription(), "7E 02 01 00 00 00 07 00 05 05 02 01 00 14 8E 1C");
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("builderNumber-2"))->text(), "20");
  // A reader hears the values and which choice is taken.
  EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("builderNumber-2"))->accessibleName().endsWith(": 20"));
  for (const auto& [name, taken] : {std::pair{"builderChoice-1-0", false}, std::pair{"builderChoice-1-1", true},
                                    std::pair{"builderPick-0-3", true}, std::pair{"builderPick-0-2", false}}) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(dialog->findChild<QAbstractButton*>(name));
    ASSERT_NE(face, nullptr) << name;
    EXPECT_TRUE(face->state().checkable) << name;
    EXPECT_EQ(bool(face->state().checked), taken) << name;
  }

  // A cancelled keypad leaves the value as it was.
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("builderNumber-2")), Qt::LeftButton);
  keypad = waitForTopLevel<NumberKeypad>(QStringLiteral("numberKeypad"));
  ASSERT_NE(keypad, nullptr);
  QTest::keyClick(keypad, Qt::Key_9);
  QTest::keyClick(keypad, Qt::Key_Escape);
  // Waits for the keypad to go away first; checked earlier, the old value could still be there
  // merely because the cancel had not been handled yet.
  ASSERT_TRUE(spinUntil([&] { return test::findTopLevel(QStringLiteral("numberKeypad")) == nullptr; }));
  EXPECT_EQ(dialog->fieldText(2), "20");

  // Another operation starts from its fields' initial values and keeps the ID.
  QTest::mouseClick(dialog->tile(operation(6)), Qt::LeftButton);
  EXPECT_EQ(dialog->operation().title, "Яркость");
  EXPECT_EQ(dialog->fieldText(1), "50");
  auto* slider = dialog->findChild<QSlider*>(QStringLiteral("builderSlider-1"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->value(), 50);
  // Moves the slider in code, and the field text, the value button and the frame must all follow
  // from that single change.
  slider->setValue(75);
  EXPECT_EQ(dialog->fieldText(1), "75");
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("builderLevelValue-1"))->text(), "75");
  EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("builderLevelValue-1"))->accessibleName().contains(": 75"));
  // Data starts at index 10 and the level is the second data byte, so it sits at index 11.
  EXPECT_EQ(dialog->frame()->at(11), 75);
  EXPECT_EQ(dialog->frame()->at(6), 7);  // the ID did not change with the operation
}

// Every operation with a fixed field: chosen by its tile, the field shows its text as plain text
// with no editor of any kind, clicking it changes nothing, and the preview's data bytes carry the
// fixed value at the field's place.
TEST_F(FrameBuilderTest, FixedFieldsShowTheirTextAreNotEditableAndSendTheirValue) {
  struct Case {
    int operation;
    int field;         // index of the fixed field
    int dataOffset;    // of its first byte in the frame's data
    QString text;
    std::vector<std::uint8_t> value;
  };
  // Built from the catalogue's constants, so the expected text and bytes follow the guard word if
  // it changes.
  const QString guardText = QString::fromLatin1(kEraseGuardText.data(), qsizetype(kEraseGuardText.size()));
  const std::vector<std::uint8_t> guard = {std::uint8_t(kDavEraseGuardWord >> 8), std::uint8_t(kDavEraseGuardWord & 0xFF)};
  // The first case shows 16 but sends 0x0F, as the wire value counts from zero. In cases 58 to 61
  // a one-byte field comes first, which puts the fixed byte at data offset 1.
  const Case cases[] = {
      {25, 0, 0, QStringLiteral("16 — линия RX шины"), {0x0F}},
      {58, 1, 1, QStringLiteral("диммер TRIAC"), {0x00}},
      {59, 1, 1, QStringLiteral("ШИМ"), {0x01}},
      {60, 1, 1, QStringLiteral("светильник DALI"), {0x02}},
      {61, 1, 1, QStringLiteral("группа DALI"), {0x03}},
      {82, 0, 0, guardText, guard},
  };
  // Checks the two guard constants against each other: the text must be the word's two bytes as
  // upper-case hex padded to two digits.
  ASSERT_EQ(guardText, QStringLiteral("%1 %2").arg(guard[0], 2, 16, QChar('0')).arg(guard[1], 2, 16, QChar('0')).toUpper());
  FrameBuilderDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  constexpr int kDataStart = 10;  // after start, version, flag, ID, length and command
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const DavOperation& op = operation(c.operation);
    // Stops the test if the catalogue's order or fields change, since the table addresses both by
    // position.
    ASSERT_EQ(op.fields.at(std::size_t(c.field)).get().kind, DavFieldKind::fixed);
    QTest::mouseClick(dialog->tile(op), Qt::LeftButton);
    // Compares addresses, not contents, so the tile must have selected this very catalogue entry.
    ASSERT_EQ(&dialog->operation(), &op);

    auto* fixed = dialog->findChild<QLabel*>(QStringLiteral("builderFixed-%1").arg(c.field));
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->isVisibleTo(dialog));
    EXPECT_EQ(fixed->text(), c.text);
    const std::string_view label = op.fields[std::size_t(c.field)].get().label;
    EXPECT_EQ(fixed->accessibleName(), QString::fromUtf8(label.data(), qsizetype(label.size())));
    EXPECT_FALSE(fixed->textInteractionFlags() & Qt::TextEditable);
    // These are the names an editor for this field would carry, with the first pick being 1 and
    // the first choice 0. The search covers the whole dialog, so an editor left over from the
    // previously chosen operation would fail it too.
    for (const QString& editor : {QStringLiteral("builderNumber-%1"), QStringLiteral("builderSlider-%1"),
                                  QStringLiteral("builderLevelValue-%1"), QStringLiteral("builderPick-%1-1"),
                                  QStringLiteral("builderChoice-%1-0")})
      EXPECT_EQ(dialog->findChild<QWidget*>(editor.arg(c.field)), nullptr) << editor.arg(c.field).toStdString();

    const QString before = dialog->previewBytes()->accessibleDescription();
    QTest::mouseClick(fixed, Qt::LeftButton);
    QTest::keyClicks(fixed, QStringLiteral("7"));
    EXPECT_EQ(dialog->previewBytes()->accessibleDescription(), before);

    const QStringList bytes = before.split(QLatin1Char(' '));
    // The 2 stands for the closing bytes; the guard case needs at least 10 + 0 + 2 + 2 = 14.
    // Without this check mid() would quietly return a shorter list for a short frame.
    ASSERT_GE(bytes.size(), kDataStart + c.dataOffset + qsizetype(c.value.size()) + 2) << before.toStdString();
    EXPECT_EQ(bytes.mid(kDataStart + c.dataOffset, qsizetype(c.value.size())).join(QLatin1Char(' ')), spaced(c.value))
        << before.toStdString();
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
  }
}

TEST_F(FrameBuilderTest, InvalidNumberLeavesNoFrameAndDisablesTheActions) {
  FrameBuilderDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  // The pulse occupies two bytes in the frame, so 65535 is the most it can hold and 70000 cannot
  // be encoded. Setting the text directly leaves the keypad out of it.
  dialog->setFieldText(2, QStringLiteral("70000"));
  EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("builderInvalid"))->isVisibleTo(dialog));
  EXPECT_FALSE(dialog->previewBytes()->isVisibleTo(dialog));
  EXPECT_FALSE(dialog->insertButton()->isEnabled());
  EXPECT_FALSE(dialog->sendButton()->isEnabled());
  const QString style = dialog->findChild<QPushButton*>(QStringLiteral("builderNumber-2"))->styleSheet();
  EXPECT_TRUE(style.contains(ThemeFade::shared().theme().palette().error.name()));
}

TEST_F(FrameBuilderTest, InsertIntoLineHandsTheFrameOverAndDrawsAFreshId) {
  FrameBuilderDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->insertButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return dialog->status().has_value(); }));
  ASSERT_EQ(_handed.size(), 1u);
  EXPECT_FALSE(_handed[0].send);
  // Index 6 is the lowest byte of the four-byte ID, enough to tell small IDs apart.
  EXPECT_EQ(_handed[0].bytes.at(6), 1);
  EXPECT_EQ(dialog->statusLabel()->accessibleName(), "В строке отправки · 16 байт");
  EXPECT_FALSE(dialog->failed());
  test::expectIconsReadByMeaning(dialog);
  // A successful hand-over draws the next ID at once, so two frames in a row do not share one.
  EXPECT_EQ(dialog->idLabel()->text(), "ID кадра 0x00000002");

  QTest::mouseClick(dialog->insertButton(), Qt::LeftButton);
  // A status was already set by the first insert, so waiting for one would prove nothing here. The
  // second record together with the end of the busy state marks completion.
  ASSERT_TRUE(spinUntil([&] { return _handed.size() == 2 && !dialog->busy(); }));
  EXPECT_EQ(_handed[1].bytes.at(6), 2);
  EXPECT_EQ(dialog->idLabel()->text(), "ID кадра 0x00000003");
}

TEST_F(FrameBuilderTest, SendAtOnceReachesTheSimulator) {
  startSimulator();
  connectSession();
  FrameBuilderDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  // The simulator counts relays from 0, so relay 5 is index 4. It has to be off beforehand, or the
  // wait below would pass without any frame arriving.
  ASSERT_FALSE(_sim->relay(4));
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("builderPick-0-5")), Qt::LeftButton);
  QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return _sim->relay(4); })) << "relay 5 was not switched on";
  ASSERT_TRUE(spinUntil([&] { return dialog->status().has_value(); }));
  EXPECT_EQ(dialog->statusLabel()->accessibleName(), "Отправлено · 16 байт");
  ASSERT_EQ(_handed.size(), 1u);
  EXPECT_TRUE(_handed[0].send);
}

TEST_F(FrameBuilderTest, PendingHandOverDisablesActionsAndAFailureKeepsTheId) {
  // Both are set before the click: the hold keeps the hand-over pending long enough to inspect,
  // and the answer turns it into a failure once released.
  _held = true;
  _answer = QStringLiteral("Нет соединения");
  FrameBuilderDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return dialog->busy(); }));
  EXPECT_FALSE(dialog->insertButton()->isEnabled());
  EXPECT_FALSE(dialog->sendButton()->isEnabled());
  QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);  // ignored while pending
  // The catalogue still works meanwhile.
  QTest::mouseClick(dialog->tile(operation(72)), Qt::LeftButton);
  EXPECT_EQ(dialog->operation().title, "Время работы (uptime)");
  EXPECT_FALSE(dialog->status().has_value());
  // Choosing another operation rebuilds a valid frame, yet the pending hand-over must still keep
  // sending disabled.
  EXPECT_FALSE(dialog->sendButton()->isEnabled());

  _held = false;
  ASSERT_TRUE(spinUntil([&] { return !dialog->busy(); }));
  // Still one record, so the click made while pending was dropped and not queued for later.
  EXPECT_EQ(_handed.size(), 1u);
  EXPECT_TRUE(dialog->failed());
  EXPECT_EQ(dialog->statusLabel()->accessibleName(), "Нет соединения");
  test::expectIconsReadByMeaning(dialog);
  // A failure draws no new ID, so a retry goes out under the same one; only success moves it on.
  EXPECT_EQ(dialog->idLabel()->text(), "ID кадра 0x00000001");
  EXPECT_TRUE(dialog->sendButton()->isEnabled());
}

}  // namespace
}  // namespace quorl
