/*
 * Turns the settings of a session and window into JSON and back, and makes changed copies of them.
 * Each reader starts from a default-built value and overwrites it key by key, so a missing key
 * leaves the member initialiser in force unless the reader names another fallback. Writers leave
 * out some values, and the reader's fallback has to restore exactly those. Lists nest:
 * macrosFromJson reads each command with Macro::fromJson, which reads its steps in turn, and both
 * pass a format error on together with the position of the element it came from.
 */
#include "models/view_settings.h"

#include <algorithm>

#include "models/json_fields.h"

namespace quorl {

namespace {

// Tests whether a change is present, not what it holds: false, 0 or an empty list still overwrites
// the field. A Changes with repeatMs set to 0 therefore stops a command repeating, while one with
// repeatMs unset leaves it as it was.
template <class T>
void apply(T& field, const std::optional<T>& change) {
  if (change) field = *change;
}

}  // namespace

// ---- SendSettings ----

SendSettings SendSettings::copyWith(const Changes& c) const {
  SendSettings next = *this;
  apply(next.mode, c.mode);
  apply(next.lineEnding, c.lineEnding);
  apply(next.expandEscapes, c.expandEscapes);
  apply(next.keepInput, c.keepInput);
  apply(next.keyByKey, c.keyByKey);
  apply(next.localEcho, c.localEcho);
  apply(next.backspace, c.backspace);
  return next;
}

Json SendSettings::toJson() const {
  Json json = Json::object();
  json["mode"] = enumName(mode);
  json["lineEnding"] = enumName(lineEnding);
  json["expandEscapes"] = expandEscapes;
  json["keepInput"] = keepInput;
  // Written only when changed, so that settings without them are stored as before.
  if (keyByKey) json["keyByKey"] = true;
  if (localEcho) json["localEcho"] = true;
  if (backspace != BackspaceKey::del) json["backspace"] = enumName(backspace);
  return json;
}

SendSettings SendSettings::fromJson(const Json& json) {
  requireObject(json, "настройки отправки");
  SendSettings s;
  s.mode = enumOr(json, "mode", s.mode);
  s.lineEnding = enumOr(json, "lineEnding", s.lineEnding);
  s.expandEscapes = boolOr(json, "expandEscapes", s.expandEscapes);
  s.keepInput = boolOr(json, "keepInput", s.keepInput);
  // These three fallbacks must equal the values toJson leaves out. If toJson omitted one value and
  // this read another, saving and loading would change the setting.
  s.keyByKey = boolOr(json, "keyByKey", false);
  s.localEcho = boolOr(json, "localEcho", false);
  s.backspace = enumOr(json, "backspace", BackspaceKey::del);
  return s;
}

// ---- DisplaySettings ----

DisplaySettings DisplaySettings::copyWith(const Changes& c) const {
  DisplaySettings next = *this;
  apply(next.viewMode, c.viewMode);
  apply(next.encoding, c.encoding);
  apply(next.showTimestamps, c.showTimestamps);
  apply(next.showTx, c.showTx);
  apply(next.newlineMode, c.newlineMode);
  apply(next.autoscroll, c.autoscroll);
  apply(next.fontSize, c.fontSize);
  return next;
}

Json DisplaySettings::toJson() const {
  Json json = Json::object();
  json["viewMode"] = enumName(viewMode);
  json["encoding"] = enumName(encoding);
  json["showTimestamps"] = showTimestamps;
  json["showTx"] = showTx;
  json["newlineMode"] = enumName(newlineMode);
  json["autoscroll"] = autoscroll;
  json["maxRows"] = maxRows;
  json["maxBytes"] = maxBytes;
  json["fontSize"] = fontSize;  // a real: 13.0 is written as 13.0
  return json;
}

DisplaySettings DisplaySettings::fromJson(const Json& json) {
  requireObject(json, "настройки отображения");
  DisplaySettings d;
  d.viewMode = enumOr(json, "viewMode", d.viewMode);
  d.encoding = enumOr(json, "encoding", d.encoding);
  d.showTimestamps = boolOr(json, "showTimestamps", d.showTimestamps);
  d.showTx = boolOr(json, "showTx", d.showTx);
  d.newlineMode = enumOr(json, "newlineMode", d.newlineMode);
  d.autoscroll = boolOr(json, "autoscroll", d.autoscroll);
  d.maxRows = integerOr(json, "maxRows", d.maxRows);
  d.maxBytes = integerOr(json, "maxBytes", d.maxBytes);
  d.fontSize = realOr(json, "fontSize", d.fontSize);
  return d;
}

// ---- Macro ----

std::string_view Macro::ending() const {
  if (mode == SendMode::hex) return "";
  // Tested before the single flags, which would otherwise return one byte for a command that wants
  // both.
  if (appendCr && appendLf) return "\r\n";
  if (appendCr) return "\r";
  if (appendLf) return "\n";
  return "";
}

Macro Macro::copyWith(const Changes& c) const {
  Macro next = *this;
  apply(next.id, c.id);
  apply(next.name, c.name);
  apply(next.payload, c.payload);
  apply(next.mode, c.mode);
  apply(next.appendCr, c.appendCr);
  apply(next.appendLf, c.appendLf);
  apply(next.repeatMs, c.repeatMs);
  apply(next.steps, c.steps);
  apply(next.loops, c.loops);
  return next;
}

Json Macro::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = name;
  json["payload"] = payload;
  json["mode"] = enumName(mode);
  json["appendCr"] = appendCr;
  json["appendLf"] = appendLf;
  // Written only when used, so that a plain command is stored as before.
  if (repeatMs > 0) json["repeatMs"] = repeatMs;
  // The loop count is stored only along with steps. A command without steps loses it and reads
  // back with loops at 1.
  if (!steps.empty()) {
    Json list = Json::array();
    for (const SequenceStep& step : steps) list.push_back(step.toJson());
    json["steps"] = std::move(list);
    json["loops"] = loops;
  }
  return json;
}

Macro Macro::fromJson(const Json& json) {
  requireObject(json, "быстрая команда");
  Macro m;
  m.id = presentValue(json, "id") ? textOr(json, "id", "") : microsecondId();
  m.name = textOr(json, "name", "");
  m.payload = textOr(json, "payload", "");
  m.mode = enumOr(json, "mode", SendMode::text);
  // Older versions stored one flag for both line-ending bytes.
  const bool legacyEnding = boolOr(json, "appendLineEnding", false);
  // The old flag is the fallback of each new key separately. With appendLineEnding true and
  // appendCr false, the command ends in "\n" alone.
  m.appendCr = boolOr(json, "appendCr", legacyEnding);
  m.appendLf = boolOr(json, "appendLf", legacyEnding);
  const int repeat = integerOr(json, "repeatMs", 0);
  // Zero and below mean "send once" and must be caught before the clamp, which would raise them to
  // kMinRepeatMs and make the command repeat. A positive value outside the limits moves to the
  // nearer one.
  m.repeatMs = repeat <= 0 ? 0 : std::clamp(repeat, kMinRepeatMs, kMaxRepeatMs);
  const Json& steps = listOr(json, "steps");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Skipped elements still count in i, so an error names the position in the stored list, which
    // can be higher than the position in m.steps.
    if (!steps[i].is_object()) continue;
    try {
      m.steps.push_back(SequenceStep::fromJson(steps[i]));
    } catch (const FormatError& error) {
      rethrowNested("steps[" + std::to_string(i) + "]", error);
    }
  }
  // A negative count becomes 0, which means "until stopped": -3 is read as 0, and a missing key as
  // 1.
  m.loops = std::max(integerOr(json, "loops", 1), 0);
  return m;
}

std::vector<Macro> macrosFromJson(const Json& object, std::string_view key) {
  std::vector<Macro> macros;
  const Json& list = listOr(object, key);
  // An upper bound, since elements that are not objects add nothing.
  macros.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_object()) continue;
    try {
      macros.push_back(Macro::fromJson(list[i]));
    } catch (const FormatError& error) {
      rethrowNested(std::string(key) + "[" + std::to_string(i) + "]", error);
    }
  }
  return macros;
}

Json macrosToJson(const std::vector<Macro>& macros) {
  Json list = Json::array();
  for (const Macro& macro : macros) list.push_back(macro.toJson());
  return list;
}

// ---- LayoutState ----

LayoutState LayoutState::copyWith(const Changes& c) const {
  LayoutState next = *this;
  apply(next.showSettings, c.showSettings);
  apply(next.showMacros, c.showMacros);
  return next;
}

Json LayoutState::toJson() const {
  Json json = Json::object();
  json["showSettings"] = showSettings;
  json["showMacros"] = showMacros;
  return json;
}

LayoutState LayoutState::fromJson(const Json& json) {
  LayoutState l;
  // Returns before any key is read, where the other readers here hand the value to requireObject
  // first.
  if (!json.is_object()) return l;
  l.showSettings = boolOr(json, "showSettings", l.showSettings);
  l.showMacros = boolOr(json, "showMacros", l.showMacros);
  return l;
}

}  // namespace quorl
