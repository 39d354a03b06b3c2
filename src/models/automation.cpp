/*
 * Converts sequence steps and automatic answers to and from JSON, and words a step for display.
 * Writing is sparse: a step stores the keys of its own kind, and answersToJson leaves out settings
 * equal to the defaults. Reading replaces absent keys with defaults and pulls numbers to the
 * nearest bound, but text where a number belongs raises FormatError, which gains the enclosing key
 * at each level on its way out.
 */
#include "models/automation.h"

#include <algorithm>

#include "models/json_fields.h"

namespace quorl {

namespace {

// Clamps instead of refusing: a stored "ms" of 90000000 becomes kMaxRepeatMs, 86400000. A number
// that does not fit an int still throws, because integerOr checks that before the clamp.
int clampedOr(const Json& json, std::string_view key, int fallback, int low, int high) {
  return std::clamp(integerOr(json, key, fallback), low, high);
}

}  // namespace

// ---- SequenceStep ----

Json SequenceStep::toJson() const {
  Json json = Json::object();
  json["kind"] = enumName(kind);
  // Fields of the other kinds are dropped here and come back as defaults: a wait of 500 ms is
  // stored as kind and ms alone, so a payload left in it does not survive a save.
  switch (kind) {
    case StepKind::send:
      json["payload"] = payload;
      json["mode"] = enumName(mode);
      json["appendCr"] = appendCr;
      json["appendLf"] = appendLf;
      break;
    case StepKind::wait:
      json["ms"] = ms;
      break;
    case StepKind::expect:
      json["match"] = enumName(match);
      json["pattern"] = pattern;
      json["ms"] = ms;
      json["onTimeout"] = stopOnTimeout ? "stop" : "continue";
      break;
  }
  return json;
}

SequenceStep SequenceStep::fromJson(const Json& json) {
  requireObject(json, "шаг");
  SequenceStep s;
  s.kind = enumOr(json, "kind", StepKind::send);
  s.payload = textOr(json, "payload", "");
  s.mode = enumOr(json, "mode", SendMode::text);
  s.appendCr = boolOr(json, "appendCr", false);
  s.appendLf = boolOr(json, "appendLf", false);
  // Read whatever the kind is; a send step stores no "ms" and so gets the member's default of
  // 1000.
  s.ms = clampedOr(json, "ms", s.ms, 0, kMaxRepeatMs);
  s.match = enumOr(json, "match", MatchKind::text);
  s.pattern = textOr(json, "pattern", "");
  // Only the exact word "continue" lets the sequence go on. An absent key or another word stops
  // it, the more cautious outcome.
  s.stopOnTimeout = textOr(json, "onTimeout", "stop") != "continue";
  return s;
}

// ---- AnswerRule ----

Json AnswerRule::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = name;
  json["enabled"] = enabled;
  json["match"] = enumName(match);
  json["pattern"] = pattern;
  json["reply"] = reply;
  json["replyMode"] = enumName(replyMode);
  json["delayMs"] = delayMs;
  json["once"] = once;
  return json;
}

AnswerRule AnswerRule::fromJson(const Json& json) {
  requireObject(json, "автоответ");
  AnswerRule r;
  // A missing or null id gets a fresh one, so a rule stored without it has a different id after
  // each load until it is saved.
  r.id = presentValue(json, "id") ? textOr(json, "id", "") : microsecondId();
  r.name = textOr(json, "name", "");
  r.enabled = boolOr(json, "enabled", true);
  r.match = enumOr(json, "match", MatchKind::text);
  r.pattern = textOr(json, "pattern", "");
  r.reply = textOr(json, "reply", "");
  r.replyMode = enumOr(json, "replyMode", SendMode::text);
  r.delayMs = clampedOr(json, "delayMs", 0, 0, kMaxRepeatMs);
  r.once = boolOr(json, "once", false);
  return r;
}

// ---- AnswerSettings ----

bool AnswerSettings::anyEnabled() const {
  // A rule with an empty pattern does not count, even when it is switched on.
  return std::any_of(rules.begin(), rules.end(),
                     [](const AnswerRule& r) { return r.enabled && !r.pattern.empty(); });
}

Json AnswerSettings::toJson() const {
  Json json = Json::object();
  json["maxPerSecond"] = maxPerSecond;
  Json list = Json::array();
  for (const AnswerRule& rule : rules) list.push_back(rule.toJson());
  json["rules"] = std::move(list);
  return json;
}

AnswerSettings AnswerSettings::fromJson(const Json& json) {
  AnswerSettings a;
  if (json.is_null()) return a;
  requireObject(json, "автоответы");
  a.maxPerSecond = clampedOr(json, "maxPerSecond", a.maxPerSecond, 1, 1000);
  const Json& list = listOr(json, "rules");
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Elements that are not objects are skipped, yet i still counts them, so the index in an error
    // is the position in the stored list.
    if (!list[i].is_object()) continue;
    try {
      a.rules.push_back(AnswerRule::fromJson(list[i]));
    } catch (const FormatError& error) {
      // Builds the path from the inside out: a bad "delayMs" in the third element becomes
      // "rules[2].delayMs" here and "answers.rules[2].delayMs" in answersFromJson.
      rethrowNested("rules[" + std::to_string(i) + "]", error);
    }
  }
  return a;
}

AnswerSettings answersFromJson(const Json& object) {
  const Json* value = presentValue(object, "answers");
  if (value == nullptr) return {};
  try {
    return AnswerSettings::fromJson(*value);
  } catch (const FormatError& error) {
    rethrowNested("answers", error);
  }
}

void answersToJson(Json& object, const AnswerSettings& answers) {
  // A changed limit is worth keeping even without rules: maxPerSecond of 20 makes empty() false,
  // and the key is written.
  if (!answers.empty()) object["answers"] = answers.toJson();
}

std::string describeStep(const SequenceStep& step) {
  switch (step.kind) {
    case StepKind::send: return "Отправить «" + step.payload + "»";
    case StepKind::wait: return "Пауза " + std::to_string(step.ms) + " мс";
    case StepKind::expect:
      return "Ждать «" + step.pattern + "» " + std::to_string(step.ms) + " мс";
  }
  return {};
}

}  // namespace quorl
