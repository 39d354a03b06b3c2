// Frame assembly and the rules that turn a builder form's values into data bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "protocol/dav_builder.h"
#include "protocol/dav_catalog.h"

namespace quorl {
namespace {

// Numbers count from 1 as in the catalogue, so operation(1) reads index 0. For 0 the unsigned
// subtraction wraps to a huge index, which at() rejects by throwing instead of reading out of
// range.
const DavOperation& operation(std::size_t number) { return DavCatalog::operations().at(number - 1); }

// Frames are compared as text, uppercase pairs with one blank between them, so a failed
// expectation prints readable bytes.
std::string hex(const std::vector<std::uint8_t>& bytes) { return Bytes::toHexString(bytes); }

// The literals pin the whole layout: two leading bytes, flag, four ID bytes, two length bytes,
// command, data and two CRC bytes.
TEST(BuildDavFrame, LaysOutHeaderDataAndCrc) {
  const std::vector<std::uint8_t> data{0x02, 0x01, 0x00, 0x14};
  // The length field 00 05 counts the command and the four data bytes but not the CRC, so the
  // frame has 12 + 4 = 16 bytes.
  EXPECT_EQ(hex(buildDavFrame(0x05, 1, 7, data)), "7E 02 01 00 00 00 07 00 05 05 02 01 00 14 8E 1C");
  // No data: 12 bytes with length 00 01.
  EXPECT_EQ(hex(buildDavFrame(0xFE, 0, 1, {})), "7E 02 00 00 00 00 01 00 01 FE 95 41");
  // The ID is written big-endian over all four bytes.
  EXPECT_EQ(hex(buildDavFrame(0xFE, 0, 0xA1B2C3D4, {})).substr(0, 20), "7E 02 00 A1 B2 C3 D4");
}

// The label puts the command first and the flag second, the reverse of their order in the frame.
TEST(DavOperationLabel, IsCommandInHexAndFlagName) {
  EXPECT_EQ(operation(1).label(), "0x05 SET");
  EXPECT_EQ(operation(72).label(), "0xFE GET");
  EXPECT_EQ(operation(28).label(), "0x7A SET");
}

TEST(DavFormValues, RelaySwitchFromTheFormGivesTheDocumentedFrame) {
  // Relay 3, "Включить", pulse 20 → data 02 01 00 14; with ID 7 the frame ends in CRC 8E 1C.
  const DavOperation& op = operation(1);
  // Texts and choices run parallel to the fields, one slot per field whatever its kind. The action
  // is a choice, so its text may stay empty.
  const std::vector<std::string> texts{"3", "", "20"};
  // Only the middle slot counts here, because relay and pulse are read from their texts. Its 1 is
  // the value to send, not a position in the choice list.
  const std::vector<std::int64_t> choices{0, 1, 0};
  const auto values = davFormValues(op, texts, choices);
  // The fatal form is needed, since the lines below dereference the optional.
  ASSERT_TRUE(values.has_value());
  // The form yields 3, 1, 20 as the user sees them, and the encoder makes the relay zero-based: 3
  // becomes 02, and 20 becomes 00 14 in two bytes.
  EXPECT_EQ(hex(davEncodeValues(op, *values)), "02 01 00 14");
  EXPECT_EQ(hex(buildDavOperationFrame(op, 7, *values)),
            "7E 02 01 00 00 00 07 00 05 05 02 01 00 14 8E 1C");
}

// Each case replaces the text of a single field in an otherwise valid form. The name becomes part
// of the test name, so it has to be unique and made of letters and digits.
struct TextCase {
  const char* name;
  std::size_t op;     // catalogue number
  std::size_t field;  // index within the operation
  const char* text;
  std::optional<std::int64_t> expected;  // nullopt: the form has no value list
};

class DavFieldTextTest : public ::testing::TestWithParam<TextCase> {};

// The form starts from initial values, which are acceptable in every field, so a refusal can only
// come from the text under test.
TEST_P(DavFieldTextTest, ParsesTrimmedDecimalWithinBounds) {
  const TextCase& c = GetParam();
  const DavOperation& op = operation(c.op);
  std::vector<std::string> texts;
  std::vector<std::int64_t> choices;
  // Both lists get an entry for each field, so the loop needn't know which of the two a field
  // reads.
  for (const DavField& field : op.fields) {
    texts.push_back(std::to_string(field.initial));
    choices.push_back(field.initial);
  }
  texts[c.field] = c.text;
  const auto values = davFormValues(op, texts, choices);
  if (!c.expected) {
    EXPECT_FALSE(values.has_value()) << "text '" << c.text << "' should leave the form without values";
    // A refused form has no values to look at, so the case ends here, before the dereference
    // below.
    return;
  }
  ASSERT_TRUE(values.has_value()) << "text '" << c.text << "' should be accepted";
  EXPECT_EQ((*values)[c.field], *c.expected);
}

// Bounds are tried from both sides, such as 22 and 23 or 65535 and 65536. One leading plus is
// accepted, while a second sign, a fraction or a hex prefix leaves the form without values.
INSTANTIATE_TEST_SUITE_P(
    Table, DavFieldTextTest,
    ::testing::Values(
        // Relay 1–22 (operation 1, field 0).
        TextCase{"SurroundingBlanks", 1, 0, " 5 ", 5}, TextCase{"TabsAndNewline", 1, 0, "\t7\n", 7},
        TextCase{"Empty", 1, 0, "", std::nullopt}, TextCase{"OnlyBlanks", 1, 0, "   ", std::nullopt},
        TextCase{"TrailingLetter", 1, 0, "5a", std::nullopt},
        TextCase{"InnerBlank", 1, 0, "1 2", std::nullopt},
        TextCase{"HexIsNotDecimal", 1, 0, "0x5", std::nullopt},
        TextCase{"Fraction", 1, 0, "5.0", std::nullopt}, TextCase{"PlusSign", 1, 0, "+5", 5},
        TextCase{"DoubleSign", 1, 0, "+-5", std::nullopt},
        TextCase{"LeadingZeros", 1, 0, "007", 7}, TextCase{"Min", 1, 0, "1", 1},
        TextCase{"Max", 1, 0, "22", 22}, TextCase{"BelowMin", 1, 0, "0", std::nullopt},
        TextCase{"AboveMax", 1, 0, "23", std::nullopt},
        TextCase{"Negative", 1, 0, "-1", std::nullopt},
        TextCase{"Overflows64Bits", 1, 0, "99999999999999999999", std::nullopt},
        // Pulse 0–65535, two bytes (operation 1, field 2).
        TextCase{"TwoByteMax", 1, 2, "65535", 65535},
        TextCase{"TwoByteAboveMax", 1, 2, "65536", std::nullopt},
        // Level with a lower bound above zero: dimmer maximum 51–100 (operation 7, field 2).
        TextCase{"LevelMin", 7, 2, "51", 51}, TextCase{"LevelBelowMin", 7, 2, "50", std::nullopt},
        // Counter value 0–999999, four bytes (operation 45, field 1).
        TextCase{"FourByteMax", 45, 1, "999999", 999999},
        TextCase{"FourByteAboveMax", 45, 1, "1000000", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DavFormValues, ChoiceAndFixedFieldsIgnoreTheirText) {
  // Operation 25: fixed input 15, events choice. Texts of those fields play no part.
  const DavOperation& op = operation(25);
  // Neither text is a number, so the form would have no values if either of them were parsed.
  const std::vector<std::string> texts{"garbage", "garbage"};
  // The fixed field ignores its choice slot too: 99 goes in and 15 comes out. The 0 in the second
  // slot is a listed choice and passes through.
  const std::vector<std::int64_t> choices{99, 0};
  const auto values = davFormValues(op, texts, choices);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (std::vector<std::int64_t>{15, 0}));
  // The fixed 15 is sent as 0F, without the minus one that zero-based fields get.
  EXPECT_EQ(hex(davEncodeValues(op, *values)), "0F 00");
}

TEST(DavFormValues, OneBadFieldLeavesTheWholeFormWithoutValues) {
  const DavOperation& op = operation(44);  // input, period, edges, debounce, threshold
  // The third text is empty because edges is a choice, taken from the 3 in the list below.
  std::vector<std::string> texts{"1", "0", "", "100", "0"};
  const std::vector<std::int64_t> choices{0, 0, 3, 0, 0};
  // The same form has to pass first, otherwise the refusal below could come from some other field.
  ASSERT_TRUE(davFormValues(op, texts, choices).has_value());
  // A sign without digits is no number, and this one field is enough to lose the other four valid
  // values.
  texts[4] = "-";
  EXPECT_FALSE(davFormValues(op, texts, choices).has_value());
}

// These values go straight to the encoder without passing through a form, so the table tests the
// byte layout alone.
struct EncodeCase {
  const char* name;
  std::size_t op;
  std::vector<std::int64_t> values;  // as the user sees them
  const char* data;
};

class DavEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(DavEncodeTest, WritesEachFieldBigEndianMinusOneWhenZeroBased) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(hex(davEncodeValues(operation(c.op), c.values)), c.data);
}

// Widths differ by field. DiscreteInputSetup writes 35 as 22 (34 in hex), 255 and 2 in one byte
// each, then 20 and 1000 in two bytes each as 00 14 and 03 E8, seven bytes in all. The config ID
// is not zero-based, so 0x1234 stays 12 34.
INSTANTIATE_TEST_SUITE_P(
    Table, DavEncodeTest,
    ::testing::Values(EncodeCase{"FirstRelayIsZero", 2, {1}, "00"},
                      EncodeCase{"LastRelay", 2, {22}, "15"},
                      EncodeCase{"ChannelFiveIsFour", 10, {5}, "04"},
                      EncodeCase{"PulseTwoBytesMax", 1, {1, 2, 65535}, "00 02 FF FF"},
                      EncodeCase{"CounterFourBytes", 45, {1, 999999}, "00 00 0F 42 3F"},
                      EncodeCase{"ConfigIdTwoBytes", 76, {0x1234}, "12 34"},
                      EncodeCase{"LampAndGroupBothZeroBased", 30, {64, 16}, "3F 0F"},
                      EncodeCase{"DiscreteInputSetup", 44, {35, 255, 2, 20, 1000}, "22 FF 02 00 14 03 E8"},
                      EncodeCase{"AnalogInputIsZeroBased", 46, {23}, "16"},
                      EncodeCase{"NoFields", 72, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One field of each kind is tried: a numeric range, a choice and a fixed value. Accepted values
// are those the user sees, so relay 22 passes and 0 does not, although 0 is what relay 1 sends.
TEST(DavField, AcceptsRangeChoicesOrTheFixedValue) {
  const DavField& relay = operation(1).fields[0];
  const DavField& action = operation(1).fields[1];
  const DavField& busInput = operation(25).fields[0];
  EXPECT_TRUE(relay.accepts(1));
  EXPECT_TRUE(relay.accepts(22));
  EXPECT_FALSE(relay.accepts(0));
  EXPECT_FALSE(relay.accepts(23));
  // A choice takes only its listed values, not everything within 0–255.
  EXPECT_TRUE(action.accepts(2));
  EXPECT_FALSE(action.accepts(3));
  // choiceFor returns a pointer, so the test must stop on null before the label is read.
  ASSERT_NE(action.choiceFor(0), nullptr);
  EXPECT_EQ(action.choiceFor(0)->label, "Выключить");
  EXPECT_TRUE(busInput.accepts(15));
  EXPECT_FALSE(busInput.accepts(16));
}

}  // namespace
}  // namespace quorl
