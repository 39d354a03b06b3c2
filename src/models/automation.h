#pragma once
// The stored parts of automating a session: the steps of a quick command that runs as a sequence,
// and the automatic answers (rules that reply when received data match a pattern). Values, like
// the other records; their keys are written only when they differ from "nothing automated", so
// that a session without automation is stored exactly as before.
#include <string>
#include <vector>

#include "models/enums.h"
#include "models/json.h"

namespace quorl {

// How a pattern is read: text with the send escapes (#0D), hex bytes, a regular expression over
// the received text decoded by the display encoding, or the command (and status) of a received
// DAV frame with a good check, as hex bytes "05" or "05/00".
enum class MatchKind { text, hex, regex, dav };
QUORL_ENUM_TABLE(MatchKind, 4, {"text", "Текст"}, {"hex", "HEX"}, {"regex", "Рег. выражение"},
                 {"dav", "Кадр DAV"})

enum class StepKind { send, wait, expect };
QUORL_ENUM_TABLE(StepKind, 3, {"send", "Отправить"}, {"wait", "Пауза"}, {"expect", "Ждать"})

// A repeat runs from 10 ms to 24 h between sends.
inline constexpr int kMinRepeatMs = 10;
inline constexpr int kMaxRepeatMs = 24 * 60 * 60 * 1000;

// One step of a sequence.
struct SequenceStep {
  StepKind kind = StepKind::send;
  // send: the payload as a quick command's.
  std::string payload{};
  SendMode mode = SendMode::text;
  bool appendCr = false;
  bool appendLf = false;
  // wait: the pause; expect: the time-out.
  int ms = 1000;
  // expect: what to wait for, and whether a time-out ends the sequence or lets it go on.
  MatchKind match = MatchKind::text;
  std::string pattern{};
  bool stopOnTimeout = true;

  Json toJson() const;
  static SequenceStep fromJson(const Json& json);
  bool operator==(const SequenceStep&) const = default;
};

// One automatic answer.
struct AnswerRule {
  std::string id{};
  std::string name{};
  bool enabled = true;
  MatchKind match = MatchKind::text;
  std::string pattern{};
  // The reply, with the send escapes in text mode; "$0" … "$9" put in that group of the match
  // ($0 the whole match), "$$" a dollar sign.
  std::string reply{};
  SendMode replyMode = SendMode::text;
  int delayMs = 0;
  bool once = false;  // answer the first match only, until the rule is armed again

  Json toJson() const;
  static AnswerRule fromJson(const Json& json);
  bool operator==(const AnswerRule&) const = default;
};

struct AnswerSettings {
  std::vector<AnswerRule> rules{};
  // At most this many answers in any second; past it every rule pauses.
  int maxPerSecond = 10;

  bool empty() const { return rules.empty() && maxPerSecond == 10; }
  bool anyEnabled() const;
  Json toJson() const;
  // Null or missing: no rules. A value that is not an object is a format error.
  static AnswerSettings fromJson(const Json& json);
  bool operator==(const AnswerSettings&) const = default;
};

// Reads the "answers" key of a session or book entry, written by answersToJson only when there
// is something to keep.
AnswerSettings answersFromJson(const Json& object);
void answersToJson(Json& object, const AnswerSettings& answers);

// Text of a step for lists and notices: "Отправить «AT»", "Пауза 500 мс", "Ждать «OK» 2000 мс".
std::string describeStep(const SequenceStep& step);

}  // namespace quorl
