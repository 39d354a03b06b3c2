// The request catalogue: every operation builds a frame that the lens verifies, the groups
// partition it, and the operations with special parameters send what they show.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "protocol/dav_catalog.h"
#include "protocol/dav_lens.h"

namespace quorl {
namespace {

// The four bytes all differ, so a swapped byte order would show in the summary, which must end in
// #01020304.
constexpr std::uint32_t kFrameId = 0x01020304;

// Takes the catalogue number, one more than the index, so the tests below can name operations as
// the user sees them.
const DavOperation& operation(std::size_t number) { return DavCatalog::operations().at(number - 1); }

// The value list a fresh builder form yields: every number and level text is its initial value
// in decimal, every choice selects its initial value.
std::optional<std::vector<std::int64_t>> freshFormValues(const DavOperation& op) {
  // davFormValues matches texts and choices to fields by position, so both lists grow together,
  // one entry per field.
  std::vector<std::string> texts;
  std::vector<std::int64_t> choices;
  for (const DavField& field : op.fields) {
    texts.push_back(std::to_string(field.initial));
    choices.push_back(field.initial);
  }
  return davFormValues(op, texts, choices);
}

// Each operation makes a round trip: initial values to frame, frame through a lens, and the
// decoded result compared with the operation it came from.
TEST(DavCatalog, EveryOperationBuildsAFrameThatAnOutgoingLensVerifies) {
  const auto& operations = DavCatalog::operations();
  // The count is pinned, so adding or removing an operation has to be followed here and in the
  // tests that rely on operation numbers.
  ASSERT_EQ(operations.size(), 82u);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const DavOperation& op = operations[i];
    // Adds the number and title to each failure inside the loop, which otherwise would not tell
    // the operations apart.
    SCOPED_TRACE("operation " + std::to_string(i + 1) + " \"" + std::string(op.title) + "\"");
    const auto values = freshFormValues(op);
    ASSERT_TRUE(values.has_value()) << "a fresh form must have a value list";
    const auto frame = buildDavOperationFrame(op, kFrameId, *values);

    // A new lens for each operation keeps bytes left over from one frame from affecting the next.
    DavLens lens(true);
    const auto frames = lens.feed(frame);
    // A single feed of the complete frame must yield exactly one decoded frame. The fatal check
    // also protects the index below.
    ASSERT_EQ(frames.size(), 1u) << Bytes::toHexString(frame);
    const ProtocolFrame& decoded = frames[0];
    EXPECT_EQ(decoded.bytes(), frame);
    EXPECT_TRUE(decoded.isVerified());
    EXPECT_FALSE(decoded.problem().has_value());
    // Offset 2 holds the flag and offset 9 the command, with four ID bytes and two length bytes
    // between them.
    EXPECT_EQ(decoded.bytes()[2], op.flag);
    EXPECT_EQ(decoded.bytes()[9], op.command);
    const std::string summaryHead = Dav::flagName(op.flag) + " · 0x" + Dav::_hex2(op.command);
    EXPECT_TRUE(decoded.summary().starts_with(summaryHead)) << decoded.summary();
    EXPECT_TRUE(decoded.summary().ends_with("#01020304")) << decoded.summary();
    // An outgoing lens gives a request no status field: only the payload follows the command.
    for (const FieldSpan& span : decoded.segments()) EXPECT_NE(span.role, FieldRole::status);
    // The 12 bytes around the data are three leading bytes, four of ID, two of length, the command
    // and two of CRC.
    EXPECT_EQ(frame.size(), 12 + davEncodeValues(op, *values).size());
    // Operation 44 reaches this limit: its fields take 1 + 1 + 1 + 2 + 2 bytes, which makes a
    // frame of 19.
    EXPECT_LE(frame.size(), 12u + 7u) << "no catalogue operation carries more than 7 data bytes";
  }
}

TEST(DavCatalog, InitialValuesLieWithinTheirFields) {
  for (const DavOperation& op : DavCatalog::operations()) {
    for (const DavField& field : op.fields) {
      // A fresh form depends on this rule, since one unacceptable initial value would leave the
      // whole operation without values.
      EXPECT_TRUE(field.accepts(field.initial)) << op.title << " / " << field.label;
      EXPECT_LE(field.min, field.max) << op.title << " / " << field.label;
      // Comparing two booleans checks both directions: a choice must list something, and a field
      // of another kind must list nothing. The next line does the same for fixed fields and their
      // text.
      EXPECT_EQ(field.kind == DavFieldKind::choice, !field.choices.empty()) << field.label;
      EXPECT_EQ(field.kind == DavFieldKind::fixed, field.fixedText.has_value()) << field.label;
    }
  }
}

TEST(DavCatalog, GroupsPartitionTheCatalogueInOrder) {
  const std::vector<std::string_view> expected{"Реле",   "Диммер TRIAC",  "ШИМ",     "DALI",
                                               "Входы",  "Датчики",       "Кнопка → свет",
                                               "iButton", "Зависимости",  "Система"};
  EXPECT_EQ(DavCatalog::groups(), expected);
  // Pointers are collected rather than copies, so the check below can compare identity and not
  // just content.
  std::vector<const DavOperation*> seen;
  for (std::string_view group : DavCatalog::groups()) {
    for (const DavOperation* op : DavCatalog::inGroup(group)) seen.push_back(op);
  }
  // Groups are contiguous, so concatenating them gives the catalogue itself, each entry once.
  ASSERT_EQ(seen.size(), 82u);
  // Equal addresses prove that inGroup points into the catalogue itself and that the groups keep
  // its order.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], &DavCatalog::operations()[i]);
  // An unknown name gives an empty list, not an error.
  EXPECT_TRUE(DavCatalog::inGroup("Нет такой").empty());
}

TEST(DavCatalog, SystemGroupHoldsElevenOperationsStartingWithUptime) {
  const auto system = DavCatalog::inGroup("Система");
  ASSERT_EQ(system.size(), 11u);
  EXPECT_EQ(system.front()->title, "Время работы (uptime)");
  // Eleven operations starting at number 72 run to 72 + 11 - 1 = 82, the end of the catalogue.
  EXPECT_EQ(system.front(), &operation(72));
  EXPECT_EQ(system.back()->title, "Стереть параметры в EEPROM");
}

// A title alone does not identify an operation. Code that looks one up needs the number or the
// group as well.
TEST(DavCatalog, SameTitleInTwoGroupsMeansDifferentCommands) {
  EXPECT_EQ(operation(5).title, operation(15).title);
  EXPECT_EQ(operation(5).command, 0x33);
  EXPECT_EQ(operation(15).command, 0x42);
}

TEST(DavCatalog, DaliBusOperationSendsInputFifteenShownAsSixteen) {
  const DavOperation& op = operation(25);
  ASSERT_EQ(op.fields.size(), 2u);
  // The list holds wrappers around fields, so a member is reached through get(). Where a const
  // DavField& is declared, the conversion happens by itself.
  EXPECT_EQ(op.fields[0].get().fixedText, "16 — линия RX шины");
  // The shown 16 is only text. The fixed value is 15 and goes out unchanged as 0F, followed by the
  // initial events choice, 01.
  EXPECT_EQ(Bytes::toHexString(davEncodeValues(op, *freshFormValues(op))), "0F 01");
  ASSERT_TRUE(op.warning.has_value());
}

TEST(DavCatalog, KeyLearningSendsInputAndSlotAsTypedWhileReaderInputIsZeroBased) {
  // Operation 66 sends 3 and 4 as typed, while operation 64 subtracts one and sends 3 as 02. The
  // two must not be given the same field definition.
  EXPECT_EQ(Bytes::toHexString(davEncodeValues(operation(66), std::vector<std::int64_t>{3, 4})),
            "03 04");
  EXPECT_EQ(Bytes::toHexString(davEncodeValues(operation(64), std::vector<std::int64_t>{3})), "02");
}

// The word exists as a number to send and as a text to show, so the test ties both to the field,
// to the encoded bytes and to the refusal text.
TEST(DavCatalog, EepromEraseCarriesTheGuardWordItShowsAndTheErrorTextNames) {
  const DavOperation& op = operation(82);
  ASSERT_EQ(op.fields.size(), 1u);
  const DavField& guard = op.fields[0];
  EXPECT_EQ(guard.kind, DavFieldKind::fixed);
  EXPECT_EQ(guard.initial, kDavEraseGuardWord);
  EXPECT_EQ(guard.fixedText, kEraseGuardText);
  const auto data = davEncodeValues(op, *freshFormValues(op));
  EXPECT_EQ(Bytes::toHexString(data), kEraseGuardText) << "sent big-endian, shown as sent";
  // The controller's refusal names the same word.
  const auto refusal = Dav::errorText(0x16, 0x30);
  // The first argument above, 0x16, is the command of this same operation 82.
  ASSERT_TRUE(refusal.has_value());
  EXPECT_TRUE(refusal->ends_with(kEraseGuardText)) << *refusal;
}

TEST(DavCatalog, WarningsMarkOperationsThatActOnTheField) {
  std::set<std::size_t> warned;
  for (std::size_t i = 0; i < DavCatalog::operations().size(); ++i) {
    if (DavCatalog::operations()[i].warning) warned.insert(i + 1);
  }
  // Comparing whole sets catches a lost warning as well as a new one, so a changed warning in the
  // catalogue needs a change here.
  EXPECT_EQ(warned, (std::set<std::size_t>{1, 4, 25, 32, 68, 71, 80, 81, 82}));
}

}  // namespace
}  // namespace quorl
