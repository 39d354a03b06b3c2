// Send and display settings, quick commands and the panel layout: JSON forms, reading rules,
// copyWith.
#include <gtest/gtest.h>

#include "models/expect_format_error.h"

#include <chrono>
#include <functional>

#include "models/view_settings.h"

namespace quorl {
namespace {

// Comparing the exact text pins key names, key order, enumeration names and number forms together.
// Changing a default or renaming a key shows up here as a change of the stored format.
TEST(ViewSettingsJson, DefaultsAreWrittenWithKeysInOrder) {
  EXPECT_EQ(SendSettings{}.toJson().dump(),
            R"({"mode":"text","lineEnding":"crlf","expandEscapes":true,"keepInput":false})");
  EXPECT_EQ(DisplaySettings{}.toJson().dump(),
            R"({"viewMode":"text","encoding":"utf8","showTimestamps":true,"showTx":true,)"
            R"("newlineMode":"any","autoscroll":true,"maxRows":20000,"maxBytes":4194304,)"
            R"("fontSize":13.0})");
  // The parentheses around the braced value are needed: the preprocessor does not treat braces as
  // grouping, so the comma between the initializers would split the macro argument.
  EXPECT_EQ((Macro{.id = "1", .name = "ping"}).toJson().dump(),
            R"({"id":"1","name":"ping","payload":"","mode":"text","appendCr":false,"appendLf":false})");
  EXPECT_EQ(LayoutState{}.toJson().dump(), R"({"showSettings":true,"showMacros":true})");
}

TEST(ViewSettingsJson, RoundTripKeepsEveryField) {
  // These four values are the opposite of or different from the defaults, so a field lost in
  // either direction cannot be hidden by its default. The display settings below follow the same
  // rule for their nine fields.
  const SendSettings send{SendMode::hex, LineEnding::none, false, true};
  EXPECT_EQ(SendSettings::fromJson(Json::parse(send.toJson().dump())), send);

  const DisplaySettings display{ViewMode::protocol, TextEncoding::cp1251, false, false,
                                NewlineMode::cr,    false,                500,   65536,
                                11.5};
  EXPECT_EQ(DisplaySettings::fromJson(Json::parse(display.toJson().dump())), display);

  const Macro macro{"m1", "Версия", "7E 01", SendMode::hex, true, false};
  EXPECT_EQ(Macro::fromJson(Json::parse(macro.toJson().dump())), macro);

  const LayoutState layout{false, true};
  EXPECT_EQ(LayoutState::fromJson(Json::parse(layout.toJson().dump())), layout);
}

TEST(ViewSettingsJson, EmptyObjectReadsTheDefaults) {
  EXPECT_EQ(SendSettings::fromJson(Json::object()), SendSettings{});
  EXPECT_EQ(DisplaySettings::fromJson(Json::object()), DisplaySettings{});
  EXPECT_EQ(LayoutState::fromJson(Json::object()), LayoutState{});

  const Macro macro = Macro::fromJson(Json::object());
  EXPECT_FALSE(macro.id.empty());
  // Reading generates an id when none is stored, so the expected value borrows it; the comparison
  // then covers the remaining fields against their defaults.
  EXPECT_EQ(macro, (Macro{.id = macro.id}));
}

TEST(ViewSettingsJson, EnumerationNamesAreCaseSensitive) {
  // Enumerations are read leniently: an unknown name such as HEX, or even the number 7, gives the
  // default instead of a format error. One bad value does not affect its neighbours, as cp1251 is
  // still taken.
  const auto display =
      DisplaySettings::fromJson(Json::parse(R"({"viewMode":"HEX","encoding":"cp1251","newlineMode":7})"));
  EXPECT_EQ(display.viewMode, ViewMode::text);
  EXPECT_EQ(display.encoding, TextEncoding::cp1251);
  EXPECT_EQ(display.newlineMode, NewlineMode::any);
  const auto send = SendSettings::fromJson(Json::parse(R"({"mode":"hex","lineEnding":"CRLF"})"));
  EXPECT_EQ(send.mode, SendMode::hex);
  EXPECT_EQ(send.lineEnding, LineEnding::crlf);
}

TEST(ViewSettingsJson, FontSizeTakesAnyNumberAndIsWrittenAsAReal) {
  const auto display = DisplaySettings::fromJson(Json::parse(R"({"fontSize":15})"));
  EXPECT_DOUBLE_EQ(display.fontSize, 15.0);
  // The integer 15 is stored as a floating-point number, so it is written back as 15.0, not in the
  // form it was read.
  EXPECT_EQ(display.toJson()["fontSize"].dump(), "15.0");
}

TEST(ViewSettingsJson, WrongTypeIsAFormatErrorNamingTheKey) {
  struct Case {
    const char* name;
    std::function<void()> read;
    const char* key;
  };
  // Booleans do not accept 0 or 1, and integer fields accept neither numeric strings nor fractions
  // such as 1.5. The older appendLineEnding key is type-checked as well, although toJson does not
  // write it.
  const Case cases[] = {
      {"send bool", [] { SendSettings::fromJson(Json::parse(R"({"keepInput":0})")); }, "keepInput"},
      {"display int", [] { DisplaySettings::fromJson(Json::parse(R"({"maxRows":"1"})")); }, "maxRows"},
      {"display real", [] { DisplaySettings::fromJson(Json::parse(R"({"fontSize":"13"})")); }, "fontSize"},
      {"display fraction", [] { DisplaySettings::fromJson(Json::parse(R"({"maxBytes":1.5})")); }, "maxBytes"},
      {"macro id", [] { Macro::fromJson(Json::parse(R"({"id":17})")); }, "id"},
      {"macro payload", [] { Macro::fromJson(Json::parse(R"({"payload":["41"]})")); }, "payload"},
      {"macro legacy", [] { Macro::fromJson(Json::parse(R"({"appendLineEnding":"yes"})")); }, "appendLineEnding"},
      {"layout", [] { LayoutState::fromJson(Json::parse(R"({"showMacros":1})")); }, "showMacros"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::expectFormatErrorAt(c.read, c.key);
  }
}

TEST(ViewSettings, DisplayCopyWithCarriesTheLimitsOver) {
  // Both limits differ from the defaults of 20000 and 4194304, so a copy that started from a fresh
  // object instead of the stored one would be noticed.
  DisplaySettings stored = DisplaySettings::fromJson(Json::parse(R"({"maxRows":100,"maxBytes":2048})"));
  const DisplaySettings changed = stored.copyWith({.viewMode = ViewMode::hex, .fontSize = 16.0});
  EXPECT_EQ(changed.viewMode, ViewMode::hex);
  EXPECT_DOUBLE_EQ(changed.fontSize, 16.0);
  EXPECT_EQ(changed.maxRows, 100);
  EXPECT_EQ(changed.maxBytes, 2048);
  EXPECT_EQ(changed.encoding, stored.encoding);

  EXPECT_EQ(SendSettings{}.copyWith({.lineEnding = LineEnding::lf}).lineEnding, LineEnding::lf);
  EXPECT_EQ(LayoutState{}.copyWith({.showMacros = false}), (LayoutState{true, false}));
}

TEST(MacroJson, OlderAppendLineEndingFillsOnlyMissingFlags) {
  struct Case {
    const char* json;
    bool appendCr;
    bool appendLf;
  };
  // The older key stands for both flags at once, and a flag present under its own name wins. With
  // appendLineEnding true and appendCr false, CR stays off and only LF is filled in, giving false
  // and true. A null older key counts as absent.
  const Case cases[] = {
      {R"({})", false, false},
      {R"({"appendLineEnding":true})", true, true},
      {R"({"appendLineEnding":true,"appendCr":false})", false, true},
      {R"({"appendLineEnding":false,"appendLf":true})", false, true},
      {R"({"appendLineEnding":null,"appendCr":true})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Macro macro = Macro::fromJson(Json::parse(c.json));
    EXPECT_EQ(macro.appendCr, c.appendCr);
    EXPECT_EQ(macro.appendLf, c.appendLf);
  }
}

TEST(MacroJson, MissingIdsAreMicrosecondTimesThatDoNotRepeat) {
  // The clock is read before the first item, which makes this a lower bound for the generated ids.
  const auto before = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const Macro first = Macro::fromJson(Json::object());
  const Macro second = Macro::fromJson(Json::object());
  EXPECT_NE(first.id, second.id);
  EXPECT_GE(std::stoll(first.id), before);
  // The second id must be strictly greater even when both reads fall within one microsecond, so
  // the current time alone is not enough to generate it.
  EXPECT_GT(std::stoll(second.id), std::stoll(first.id));
  // std::stoll stops quietly at the first character that is not a digit, so trailing text would
  // pass the comparisons above; this check rules it out.
  EXPECT_EQ(first.id.find_first_not_of("0123456789"), std::string::npos);
}

TEST(MacroEnding, TextModeAppendsTheChosenBytesHexModeNone) {
  struct Case {
    SendMode mode;
    bool cr, lf;
    std::string_view ending;
  };
  // CR comes before LF when both are set. In hex mode the flags may stay set but have no effect,
  // so the payload bytes go out without an addition.
  const Case cases[] = {
      {SendMode::text, false, false, ""},   {SendMode::text, true, false, "\r"},
      {SendMode::text, false, true, "\n"},  {SendMode::text, true, true, "\r\n"},
      {SendMode::hex, true, true, ""},      {SendMode::hex, true, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((Macro{.mode = c.mode, .appendCr = c.cr, .appendLf = c.lf}).ending(), c.ending);
  }
}

TEST(LayoutJson, AnythingButAnObjectShowsBothPanels) {
  // A value that is not an object falls back to the defaults here instead of throwing, and the
  // array is not read as two positional flags. A wrongly typed key inside an object is still a
  // format error.
  for (const char* json : {"null", "3", "\"x\"", "[false,false]"}) {
    EXPECT_EQ(LayoutState::fromJson(Json::parse(json)), LayoutState{}) << json;
  }
  EXPECT_EQ(LayoutState::fromJson(Json::parse(R"({"showSettings":false})")), (LayoutState{false, true}));
}

}  // namespace
}  // namespace quorl
