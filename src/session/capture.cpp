#include "session/capture.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/bytes.h"
#include "core/json_reader.h"
#include "models/json.h"

namespace quorl {
namespace {

using namespace std::chrono;

const char* actionKey(CaptureLine::Action action) {
  switch (action) {
    case CaptureLine::Action::rx: return "rx";
    case CaptureLine::Action::tx: return "tx";
    case CaptureLine::Action::notice: return "notice";
    case CaptureLine::Action::display: return "display";
    case CaptureLine::Action::clear: return "clear";
  }
  return "rx";
}

const std::string& stringField(const Json& line, const char* key) {
  const Json& value = line.at(key);
  if (!value.is_string()) throw MalformedCaptureLine(std::string("«") + key + "» должно быть строкой");
  return value.get_ref<const std::string&>();
}

std::vector<std::uint8_t> hexField(const Json& line, const char* key) {
  try {
    const ByteArray bytes = Bytes::parseHexInput(stringField(line, key));
    return {bytes.begin(), bytes.end()};
  } catch (const InputFormatError& e) {
    throw MalformedCaptureLine(std::string("«") + key + "»: " + e.message());
  }
}

// The one action key of a line; "t" and "newRow" (beside "tx") are the only other keys.
CaptureLine::Action actionOf(const Json& line) {
  static constexpr CaptureLine::Action kActions[] = {
      CaptureLine::Action::rx, CaptureLine::Action::tx, CaptureLine::Action::notice,
      CaptureLine::Action::display, CaptureLine::Action::clear};
  std::optional<CaptureLine::Action> action;
  for (const auto& [key, value] : line.items()) {
    bool known = key == "newRow" || key == "t";
    for (const CaptureLine::Action a : kActions) {
      if (key != actionKey(a)) continue;
      if (action) {
        throw MalformedCaptureLine(std::string("в строке и «") + actionKey(*action) + "», и «" + key +
                                   "»: нужно что-то одно");
      }
      action = a;
      known = true;
    }
    if (!known) throw MalformedCaptureLine("неизвестный ключ «" + key + "»");
  }
  if (!action) {
    throw MalformedCaptureLine("нет ни одного из ключей «rx», «tx», «notice», «display», «clear»");
  }
  if (line.contains("newRow") && *action != CaptureLine::Action::tx) {
    throw MalformedCaptureLine("«newRow» бывает только при «tx»");
  }
  return *action;
}

constexpr int kFirstYear = 1900;  // the years (in UTC) a capture's "t" may name
constexpr int kLastYear = 2200;

// Reads exactly `count` decimal digits at `at`; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

CaptureLine CaptureLine::received(RowTime time, std::vector<std::uint8_t> bytes) {
  CaptureLine line;
  line.action = Action::rx;
  line.time = time;
  line.bytes = std::move(bytes);
  return line;
}

CaptureLine CaptureLine::sent(RowTime time, std::vector<std::uint8_t> bytes, bool newRow) {
  CaptureLine line;
  line.action = Action::tx;
  line.time = time;
  line.bytes = std::move(bytes);
  line.newRow = newRow;
  return line;
}

CaptureLine CaptureLine::noticeLine(RowTime time, std::string text) {
  CaptureLine line;
  line.action = Action::notice;
  line.time = time;
  line.notice = std::move(text);
  return line;
}

CaptureLine CaptureLine::displayLine(RowTime time, DisplaySettings settings) {
  CaptureLine line;
  line.action = Action::display;
  line.time = time;
  line.display = std::move(settings);
  return line;
}

bool isBlankCaptureLine(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

CaptureLine parseCaptureLine(std::string_view text) {
  std::string error;
  std::optional<Json> parsed = JsonReader::parse(text, &error);
  if (!parsed) throw MalformedCaptureLine(error);
  const Json json = std::move(*parsed);
  if (!json.is_object()) throw MalformedCaptureLine("не объект JSON");
  CaptureLine line;
  line.action = actionOf(json);
  if (json.contains("t")) {
    line.time = parseCaptureTime(stringField(json, "t"));
    if (!line.time) {
      throw MalformedCaptureLine("«t» должно быть местным временем вида 2026-12-15T18:20:01.123456+03:00");
    }
  }
  switch (line.action) {
    case CaptureLine::Action::rx:
      line.bytes = hexField(json, "rx");
      break;
    case CaptureLine::Action::tx:
      line.bytes = hexField(json, "tx");
      if (json.contains("newRow")) {
        if (!json.at("newRow").is_boolean()) {
          throw MalformedCaptureLine("«newRow» должно быть true или false");
        }
        line.newRow = json.at("newRow").get<bool>();
      }
      break;
    case CaptureLine::Action::notice:
      line.notice = stringField(json, "notice");
      break;
    case CaptureLine::Action::display:
      if (!json.at("display").is_object()) throw MalformedCaptureLine("«display» должно быть объектом");
      try {
        line.display = DisplaySettings::fromJson(json.at("display"));
      } catch (const FormatError& e) {
        throw MalformedCaptureLine(std::string("«display»: ") + e.what());
      }
      break;
    case CaptureLine::Action::clear:
      if (!json.at("clear").is_boolean()) throw MalformedCaptureLine("«clear» должно быть true или false");
      line.clear = json.at("clear").get<bool>();
      break;
  }
  return line;
}

std::string formatCaptureLine(const CaptureLine& line) {
  Json json = Json::object();
  if (line.time) json["t"] = formatCaptureTime(*line.time);
  const char* key = actionKey(line.action);
  switch (line.action) {
    case CaptureLine::Action::rx:
      json[key] = Bytes::toHexString(line.bytes);
      break;
    case CaptureLine::Action::tx:
      json[key] = Bytes::toHexString(line.bytes);
      if (line.newRow) json["newRow"] = true;
      break;
    case CaptureLine::Action::notice:
      json[key] = line.notice;
      break;
    case CaptureLine::Action::display:
      json[key] = line.display.toJson();
      break;
    case CaptureLine::Action::clear:
      json[key] = line.clear;
      break;
  }
  // Invalid UTF-8 in a notice is written as U+FFFD rather than failing the whole line.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string formatCaptureTime(RowTime time) {
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto micros = duration_cast<microseconds>(time - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  const long offset = local.tm_gmtoff;
  const int offsetMinutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06d%c%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, static_cast<int>(micros), offset < 0 ? '-' : '+',
                offsetMinutes / 60, offsetMinutes % 60);
  return text;
}

std::optional<RowTime> parseCaptureTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.f{1,9}](Z|±HH:MM)
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // Rows are printed through the system clock, which counts nanoseconds from 1970 and ends in
  // 2262: a later (or much earlier) year is no time a recording was made.
  if (*year < kFirstYear - 1 || *year > kLastYear + 1) return std::nullopt;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  std::size_t at = 19;
  std::int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t begin = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::size_t count = at - begin;
    if (count == 0 || count > 9) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
      micros = micros * 10 + (begin + i < at ? text[begin + i] - '0' : 0);
    }
  }
  std::int64_t offsetSeconds = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    const auto offHours = digits(text, at + 1, 2);
    if (!offHours || at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
    const auto offMinutes = digits(text, at + 4, 2);
    if (!offMinutes || *offHours > 23 || *offMinutes > 59) return std::nullopt;
    offsetSeconds = sign * (*offHours * 3600 + *offMinutes * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const sys_seconds local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  const RowTime time = RowTime(local - seconds(offsetSeconds)) + microseconds(micros);
  // Bounded in UTC, so that the same moment written in any local time reads again.
  if (time < sys_days(year_month_day{std::chrono::year(kFirstYear), January, 1d}) ||
      time >= sys_days(year_month_day{std::chrono::year(kLastYear + 1), January, 1d})) {
    return std::nullopt;
  }
  return time;
}

CapturePlayer::CapturePlayer(DisplaySettings settings)
    : _now(floor<microseconds>(system_clock::now())),
      _buffer(std::move(settings), [this] { return _now; }) {}

void CapturePlayer::apply(const CaptureLine& line) {
  if (line.time) _now = *line.time;
  switch (line.action) {
    case CaptureLine::Action::rx:
      _buffer.feed(RowKind::rx, line.bytes);
      break;
    case CaptureLine::Action::tx:
      _buffer.feed(RowKind::tx, line.bytes, line.newRow);
      break;
    case CaptureLine::Action::notice:
      _buffer.addNotice(line.notice);
      break;
    case CaptureLine::Action::display:
      _buffer.setSettings(line.display);
      break;
    case CaptureLine::Action::clear:
      if (line.clear) _buffer.clear();
      break;
  }
}

}  // namespace quorl
