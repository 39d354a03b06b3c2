// The stored form of automation: repeating and sequence commands, automatic answers, on
// sessions and book entries; files without the keys load as before and are written as before.
#include <gtest/gtest.h>

#include "models/expect_format_error.h"

#include "models/automation.h"
#include "models/book_entry.h"
#include "models/session_item.h"

namespace quorl {
namespace {

// Checks how repeats, sequences and automatic answers pass between memory and JSON. Two builders
// make a three-step sequence and a pair of answer rules; the round-trip test puts them in a
// session, writes it, reads it back and compares whole objects, then reuses the same parts in a
// book entry. The other tests start from JSON text and check what the readers make of absent keys,
// numbers out of range and values of the wrong type.
Macro sequenceMacro() {
  Macro m{"s", "Вход", "", SendMode::text, false, false};
  SequenceStep send;
  send.payload = "AT#0D";
  send.appendLf = true;
  SequenceStep pause;
  pause.kind = StepKind::wait;
  pause.ms = 250;
  SequenceStep expect;
  expect.kind = StepKind::expect;
  expect.match = MatchKind::regex;
  expect.pattern = "OK|READY";
  expect.ms = 3000;
  // Stored as the word "continue" under onTimeout, not as a boolean; the round-trip test checks
  // this in steps[2].
  expect.stopOnTimeout = false;
  m.steps = {send, pause, expect};
  m.loops = 0;
  return m;
}

// The two rules differ in every field, so a reader that skipped one and filled in a constant would
// break at least one rule.
AnswerSettings sampleAnswers() {
  AnswerSettings a;
  a.maxPerSecond = 3;
  AnswerRule login{"r1", "Логин", true, MatchKind::text, "login:", "admin#0D", SendMode::text, 0, true};
  AnswerRule hello{"r2", "Рукопожатие", false, MatchKind::hex, "7E 01", "7E 81", SendMode::hex, 120, false};
  a.rules = {login, hello};
  return a;
}

TEST(AutomationJson, EveryNewKeyRoundTripsOnSessionsAndBookEntries) {
  SessionItem item;
  item.id = "x";
  Macro poll{"p", "Опрос", "STATUS?", SendMode::text, true, false};
  poll.repeatMs = 100;
  item.macros = {poll, sequenceMacro()};
  item.answers = sampleAnswers();
  const Json json = item.toJson();
  EXPECT_EQ(json["macros"][0]["repeatMs"], 100);
  EXPECT_EQ(json["macros"][1]["loops"], 0);
  EXPECT_EQ(json["macros"][1]["steps"][2]["onTimeout"], "continue");
  EXPECT_EQ(json["answers"]["maxPerSecond"], 3);
  EXPECT_EQ(SessionItem::fromJson(json), item);
  // Goes through text as well, since a file holds the dumped form and not the Json object in
  // memory.
  EXPECT_EQ(SessionItem::fromJson(Json::parse(json.dump())), item);

  BookEntry entry;
  entry.id = "b";
  entry.macros = item.macros;
  entry.answers = item.answers;
  EXPECT_EQ(BookEntry::fromJson(entry.toJson()), entry);
}

TEST(AutomationJson, AnOlderFileLoadsAsBeforeAndIsWrittenWithoutTheNewKeys) {
  const Json old = Json::parse(R"({"id":"o","title":"Старый","macros":[
      {"id":"a","name":"ver","payload":"ver","mode":"text","appendCr":true,"appendLf":false}]})");
  const SessionItem item = SessionItem::fromJson(old);
  ASSERT_EQ(item.macros.size(), 1u);
  // A missing key gives 0 although that is below kMinRepeatMs, so the lower limit must not be
  // applied to absence.
  EXPECT_EQ(item.macros[0].repeatMs, 0);
  EXPECT_FALSE(item.macros[0].isSequence());
  EXPECT_TRUE(item.answers.rules.empty());
  const Json written = item.toJson();
  EXPECT_FALSE(written.contains("answers"));
  EXPECT_EQ(written["macros"][0], old["macros"][0]) << "a plain command is written exactly as read";
}

TEST(AutomationJson, OutOfRangeValuesAreBroughtIntoRangeAndWrongTypesNameTheKey) {
  const Macro fast = Macro::fromJson(Json::parse(R"({"payload":"x","repeatMs":1})"));
  EXPECT_EQ(fast.repeatMs, kMinRepeatMs);
  const Macro slow = Macro::fromJson(Json::parse(R"({"payload":"x","repeatMs":999999999})"));
  EXPECT_EQ(slow.repeatMs, kMaxRepeatMs);
  const AnswerSettings limited = AnswerSettings::fromJson(Json::parse(R"({"maxPerSecond":0})"));
  EXPECT_EQ(limited.maxPerSecond, 1);

  struct Case {
    const char* json;
    const char* key;
  };
  // The expected key is the whole path from the outermost record, with list indexes counted from
  // 0, so an error points at one step or rule among many.
  const Case cases[] = {
      {R"({"macros":[{"repeatMs":"100"}]})", "macros[0].repeatMs"},
      {R"({"macros":[{"steps":[{"ms":"5"}]}]})", "macros[0].steps[0].ms"},
      {R"({"answers":[]})", "answers"},
      {R"({"answers":{"rules":[{"enabled":"yes"}]}})", "answers.rules[0].enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    test::expectFormatErrorAt([&] { SessionItem::fromJson(Json::parse(c.json)); }, c.key);
  }
}

}  // namespace
}  // namespace quorl
