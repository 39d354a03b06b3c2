// `quorl build` and `quorl catalog` run as a process, as a script would run them.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "models/json.h"
#include "protocol/dav_catalog.h"

namespace quorl {
namespace {

// The limit applies to starting and to finishing separately, so one run can take up to twice this
// long before it fails.
constexpr int kProcessTimeoutMs = 30000;

// The exit code stays -1 unless the process ends normally, so a run that failed or crashed matches
// neither the 0 nor the 2 that the tests expect.
struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Arguments go to the process as a list with no shell in between, so blanks inside a value such as
// " 35 " arrive intact.
CliRun runQuorl(const QStringList& args) {
  QProcess process;
  process.start(QString::fromUtf8(QUORL_CLI_PATH), args);
  CliRun run;
  if (!process.waitForStarted(kProcessTimeoutMs) || !process.waitForFinished(kProcessTimeoutMs)) {
    // ADD_FAILURE records the failure and lets the function go on to return a value, which the
    // fatal macros don't allow in a non-void function.
    ADD_FAILURE() << "quorl " << args.join(' ').toStdString() << " did not run to its end";
    return run;
  }
  // Qt defines the exit code only for a normal exit, so a crash is mapped to -1.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Both streams are read after the process has finished, so the texts are complete.
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

// Computes the expected line in this process from the same catalogue, with the newline that the
// command prints. Values are given for each field, fixed ones included.
std::string frameHex(std::size_t op, std::uint32_t id, std::vector<std::int64_t> values) {
  return Bytes::toHexString(buildDavOperationFrame(DavCatalog::operations().at(op - 1), id, values)) +
         "\n";
}

struct BuildCase {
  const char* name;
  QStringList args;
  std::string out;  // exact stdout on success
};

class QuorlBuildTest : public ::testing::TestWithParam<BuildCase> {};

// Output is compared exactly, newline included, so a script can rely on one line of hex and
// nothing else.
TEST_P(QuorlBuildTest, PrintsTheFrameAsSpacedHex) {
  const BuildCase& c = GetParam();
  const CliRun run = runQuorl(QStringList{"build"} + c.args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
  // Operations 1 and 82 carry warnings in the catalogue, yet building them must leave stderr
  // empty.
  EXPECT_EQ(run.err, "");
}

// Literal frames pin the bytes independently of frameHex. Left-out values fall back to initial
// ones, so "5" for operation 1 means 5, 1, 0, and the default ID is 1. Fixed fields are skipped
// when values are assigned: operation 60 takes 2 and 64 but encodes 2, 2, 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuorlBuildTest,
    ::testing::Values(
        BuildCase{"RelaySwitchWithPulse", {"--op", "1", "--id", "7", "3", "1", "20"},
                  "7E 02 01 00 00 00 07 00 05 05 02 01 00 14 8E 1C\n"},
        BuildCase{"OptionsAfterValues", {"--op=1", "3", "1", "20", "--id=7"},
                  "7E 02 01 00 00 00 07 00 05 05 02 01 00 14 8E 1C\n"},
        BuildCase{"UptimeWithDefaultId", {"--op", "72"}, "7E 02 00 00 00 00 01 00 01 FE 95 41\n"},
        BuildCase{"HexId", {"--op", "72", "--id", "0x2A"}, frameHex(72, 0x2A, {})},
        BuildCase{"LargestId", {"--op", "72", "--id", "4294967295"}, frameHex(72, 0xFFFFFFFF, {})},
        BuildCase{"OmittedValuesKeepTheirInitial", {"--op", "1", "5"}, frameHex(1, 1, {5, 1, 0})},
        BuildCase{"FixedFieldTakesNoValue", {"--op", "60", "2", "64"}, frameHex(60, 1, {2, 2, 64})},
        BuildCase{"GuardWordIsFixed", {"--op", "82"}, frameHex(82, 1, {kDavEraseGuardWord})},
        BuildCase{"ValueWithBlanks", {"--op", "45", "--", " 35 ", "999999"},
                  frameHex(45, 1, {35, 999999})}),
    [](const auto& info) { return std::string(info.param.name); });

// Only fragments of the message are listed, so its wording may change as long as the field, the
// value or the option is still named.
struct RefusalCase {
  const char* name;
  QStringList args;
  std::vector<std::string> errWords;  // each must appear in stderr
};

class QuorlBuildRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(QuorlBuildRefusalTest, ExitsWithStatusTwoNamingTheProblem) {
  const RefusalCase& c = GetParam();
  const CliRun run = runQuorl(QStringList{"build"} + c.args);
  // Status 2 marks refused input and differs from the -1 of a run that did not end normally.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "") << "nothing is printed when no frame can be built";
  for (const std::string& word : c.errWords) {
    EXPECT_NE(run.err.find(word), std::string::npos) << "stderr lacks '" << word << "': " << run.err;
  }
}

// Fields are counted from 1 in messages, so the pulse at index 2 is "field 3". A bare -1 has to be
// reported as a value of its field, not as an unknown option. The ID 0x100000000 is one above the
// largest that fits in four bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuorlBuildRefusalTest,
    ::testing::Values(
        RefusalCase{"RelayAboveRange", {"--op", "1", "23"}, {"field 1", "\"Реле\"", "23", "1–22"}},
        RefusalCase{"RelayZero", {"--op", "2", "0"}, {"\"Реле\"", "1–22"}},
        RefusalCase{"PulseAboveTwoBytes", {"--op", "1", "1", "1", "65536"},
                    {"field 3", "\"Импульс, ×100 мс\"", "65536"}},
        RefusalCase{"NotANumber", {"--op", "6", "1", "5a"}, {"field 2", "\"Яркость, %\"", "5a"}},
        RefusalCase{"NegativeValue", {"--op", "6", "-1"}, {"\"Канал\"", "-1"}},
        RefusalCase{"ChoiceNotListed", {"--op", "1", "1", "3"},
                    {"field 2", "\"Действие\"", "Инвертировать"}},
        RefusalCase{"TooManyValues", {"--op", "82", "1"}, {"operation 82", "0 value"}},
        RefusalCase{"OperationZero", {"--op", "0"}, {"--op", "1–82"}},
        RefusalCase{"OperationPastTheEnd", {"--op", "83"}, {"--op", "1–82"}},
        RefusalCase{"OperationMissing", {"1"}, {"--op"}},
        RefusalCase{"IdTooLarge", {"--op", "72", "--id", "0x100000000"}, {"--id"}},
        RefusalCase{"IdNotHex", {"--op", "72", "--id", "0xZZ"}, {"--id"}},
        RefusalCase{"UnknownOption", {"--op", "72", "--verbose"}, {"--verbose"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuorlCatalog, JsonListsEveryOperationWithItsFields) {
  // The JSON checks below use literal texts for operation 1, so they also catch a change in the
  // catalogue data itself.
  const CliRun run = runQuorl({"catalog", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json all = Json::parse(run.out);
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 82u);

  const Json& first = all[0];
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  // The vectors compare order as well as names, so the keys must be written in this order and Json
  // must keep it instead of sorting.
  EXPECT_EQ(keys, (std::vector<std::string>{"number", "group", "title", "label", "command", "flag",
                                            "fields", "note", "warning"}));
  EXPECT_EQ(first["number"], 1);
  EXPECT_EQ(first["group"], "Реле");
  EXPECT_EQ(first["title"], "Переключить (в том числе импульсом)");
  EXPECT_EQ(first["label"], "0x05 SET");
  EXPECT_EQ(first["warning"], "Переключает настоящую нагрузку.");
  ASSERT_EQ(first["fields"].size(), 3u);
  // The whole object is compared, so an added or missing key fails too. Absent values such as hint
  // are written as null, and min and max stay as the user sees them although zeroBased is true.
  EXPECT_EQ(first["fields"][0],
            Json::parse(R"({"label":"Реле","kind":"number","size":1,"min":1,"max":22,"initial":1,
                            "zeroBased":true,"picker":true,"hint":null,"choices":[],"fixedText":null})"));
  // Array order counts: the choices are listed as 1, 0, 2, not sorted by value.
  EXPECT_EQ(first["fields"][1]["choices"],
            Json::parse(R"([{"value":1,"label":"Включить"},{"value":0,"label":"Выключить"},
                            {"value":2,"label":"Инвертировать"}])"));

  // The array is indexed from 0, so operation 72 is at 71 and operation 82 at 81.
  const Json& uptime = all[71];
  EXPECT_EQ(uptime["label"], "0xFE GET");
  EXPECT_TRUE(uptime["fields"].empty());
  // An operation without a warning still has the key, with null as its value.
  EXPECT_TRUE(uptime["warning"].is_null());
  EXPECT_EQ(all[81]["fields"][0]["fixedText"], std::string(kEraseGuardText));
  EXPECT_EQ(all[81]["fields"][0]["initial"], kDavEraseGuardWord);
}

TEST(QuorlCatalog, TextListsGroupsAndOperationsInOrder) {
  const CliRun run = runQuorl({"catalog"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each search begins where the previous heading was found, so a group printed too early is not
  // found and the test fails.
  std::size_t at = 0;
  for (std::string_view group : DavCatalog::groups()) {
    const auto found = run.out.find("== " + std::string(group) + " ==", at);
    ASSERT_NE(found, std::string::npos) << "group " << group << " missing or out of order";
    at = found;
  }
  // The line holds the number, the label and the title, so it also ties the text listing to the
  // label format.
  EXPECT_NE(run.out.find(" 82  0x16 SET Стереть параметры в EEPROM"), std::string::npos);
  // An unknown option to catalog gives the same status 2 as a refused build.
  EXPECT_EQ(runQuorl({"catalog", "--xml"}).exitCode, 2);
}

}  // namespace
}  // namespace quorl
