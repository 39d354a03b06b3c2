#include "session/capture.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/byte_codec.h"
#include "core/bytes.h"
#include "core/json_reader.h"
#include "models/json.h"

namespace quorl {
namespace {

using namespace std::chrono;

// These names serve reading, writing and the error texts. A new action needs a case here and an
// entry in kActions of actionOf, or its lines are refused as having an unknown key.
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
  // The range is checked here, so a caller may pass a position at or past the end and simply gets
  // none.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // "18" gives 1, then 1 * 10 + 8 = 18. The callers ask for at most four digits, so the int
    // cannot overflow.
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Hex digit values; 0x100 for any other byte.
struct HexValues {
  unsigned value[256];
};

constexpr HexValues makeHexValues() {
  HexValues values{};
  for (int c = 0; c < 256; ++c) {
    values.value[c] = c >= '0' && c <= '9'   ? unsigned(c - '0')
                      : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                      : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                             : 0x100u;
  }
  return values;
}

constexpr HexValues kHexValues = makeHexValues();
constexpr const unsigned* kHexValue = kHexValues.value;

constexpr std::size_t kBadHex = std::size_t(-1);

#if defined(__x86_64__)
// Reading sixteen " XX" cells at a time, the inverse of the recorder's writing: the 48 characters
// are turned into digit values (and checked: a digit where a digit belongs, a blank where a
// blank does) in three 16-byte blocks, from which byte shuffles pick each byte's high and low
// digit.
struct HexGather {
  alignas(16) char high[3][16];  // for output byte j, where its high digit is in each block
  alignas(16) char low[3][16];
  alignas(16) char blank[3][16];  // 0xFF where a blank belongs
};

constexpr HexGather makeHexGather() {
  HexGather gather{};
  const char none = char(0x80);  // a shuffle index with the top bit set gives 0
  for (int block = 0; block < 3; ++block) {
    for (int j = 0; j < 16; ++j) {
      const int high = 3 * j, low = 3 * j + 1;
      gather.high[block][j] = high / 16 == block ? char(high % 16) : none;
      gather.low[block][j] = low / 16 == block ? char(low % 16) : none;
      gather.blank[block][j] = (block * 16 + j) % 3 == 2 ? char(0xFF) : '\0';
    }
  }
  return gather;
}

constexpr HexGather kHexGather = makeHexGather();

// Decodes the sixteen cells at `at` into `to`; false where one is not a cell. The 48th character
// is checked as the blank after the last cell unless `last` (it is the closing quote then).
__attribute__((target("ssse3"))) bool decodeHexGroup(const unsigned char* at, std::uint8_t* to, bool last) {
  const auto load = [](const char* table) { return _mm_load_si128(reinterpret_cast<const __m128i*>(table)); };
  const __m128i nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5), ten = _mm_set1_epi8(10);
  const __m128i blanks = _mm_set1_epi8(' '), lower = _mm_set1_epi8(0x20);
  const __m128i quoteAfter = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(0xFF));
  __m128i high = _mm_setzero_si128(), low = _mm_setzero_si128();
  for (int block = 0; block < 3; ++block) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * block));
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, lower), _mm_set1_epi8('a'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, five), letter);
    const __m128i isBlank = _mm_cmpeq_epi8(c, blanks);
    const __m128i blankHere = load(kHexGather.blank[block]);
    __m128i fits = _mm_or_si128(_mm_and_si128(blankHere, isBlank),
                                _mm_andnot_si128(blankHere, _mm_or_si128(isDigit, isLetter)));
    if (last && block == 2) fits = _mm_or_si128(fits, quoteAfter);
    if (_mm_movemask_epi8(fits) != 0xFFFF) return false;
    const __m128i value = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                       _mm_and_si128(isLetter, _mm_add_epi8(letter, ten)));
    high = _mm_or_si128(high, _mm_shuffle_epi8(value, load(kHexGather.high[block])));
    low = _mm_or_si128(low, _mm_shuffle_epi8(value, load(kHexGather.low[block])));
  }
  // Each digit is below 16, so the shift carries nothing into the next byte.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(_mm_slli_epi16(high, 4), low));
  return true;
}

// Decodes the `count` cells at `text` (the last followed by the closing quote) in groups of
// sixteen, the last group overlapping the one before where `count` is no multiple of sixteen;
// returns `count`, 0 when there are fewer than sixteen (for the caller to decode), or kBadHex
// where a cell is not one.
std::size_t decodeHexGroups16(const unsigned char* text, std::size_t count, std::uint8_t* out) {
  if (count < 16) return 0;
  for (std::size_t done = 0; done + 16 < count; done += 16) {
    if (!decodeHexGroup(text + 3 * done, out + done, false)) return kBadHex;
  }
  if (!decodeHexGroup(text + 3 * (count - 16), out + count - 16, true)) return kBadHex;
  return count;
}

std::size_t decodeHexGroups(const unsigned char* text, std::size_t count, std::uint8_t* out) {
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  return shuffles ? decodeHexGroups16(text, count, out) : 0;
}
#else
std::size_t decodeHexGroups(const unsigned char*, std::size_t, std::uint8_t*) { return 0; }
#endif

// Decodes the `count` cells at `text` (the last followed by the closing quote) one by one; false
// where one is not a cell.
bool decodeHexCells(const unsigned char* text, std::size_t count, std::uint8_t* out) {
  unsigned bad = 0;  // a bit above the low four: a digit that is none, or no blank between
  for (std::size_t i = 0; i + 1 < count; ++i, text += 3) {
    const unsigned high = kHexValue[text[0]], low = kHexValue[text[1]];
    bad |= high | low | (unsigned(text[2] ^ ' ') << 8);
    out[i] = std::uint8_t(high << 4 | low);
  }
  const unsigned high = kHexValue[text[0]], low = kHexValue[text[1]];
  bad |= high | low;
  out[count - 1] = std::uint8_t(high << 4 | low);
  return (bad & ~0x0Fu) == 0;
}

// A cursor over a line in the form the recorder writes; every read answers false where the
// line leaves that form, and the line is then read as JSON.
class WrittenLine {
 public:
  explicit WrittenLine(std::string_view text)
      : _at(reinterpret_cast<const unsigned char*>(text.data())), _end(_at + text.size()) {}

  bool atEnd() const { return _at == _end; }

  // Takes `expected` when the text goes on with it.
  bool literal(std::string_view expected) {
    if (std::size_t(_end - _at) < expected.size() || std::memcmp(_at, expected.data(), expected.size()) != 0) {
      return false;
    }
    _at += expected.size();
    return true;
  }

  // The rest of a string (after its opening quote) that holds no escape, and its closing quote.
  // Its characters are checked by whoever reads them.
  std::optional<std::string_view> plainString() {
    const unsigned char* const quote = find('"');
    if (!quote || std::memchr(_at, '\\', std::size_t(quote - _at))) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(_at), std::size_t(quote - _at));
    _at = quote + 1;
    return text;
  }

  // The rest of a string of hex pairs one blank apart ("41 0D", or ""), and its closing quote.
  bool hexString(std::vector<std::uint8_t>& bytes) {
    const unsigned char* const quote = find('"');
    if (!quote) return false;
    const std::size_t length = std::size_t(quote - _at);
    if (length > 0) {
      if ((length + 1) % 3 != 0) return false;
      const std::size_t count = (length + 1) / 3;
      bytes.resize(count);
      // Sixteen at a time, or one by one when there are fewer.
      const std::size_t decoded = decodeHexGroups(_at, count, bytes.data());
      if (decoded == kBadHex) return false;
      if (decoded == 0 && !decodeHexCells(_at, count, bytes.data())) return false;
    }
    _at = quote + 1;
    return true;
  }

  // The rest of a string with JSON's escapes, decoded, and its closing quote; false where the
  // JSON reader might refuse it or read it otherwise (a control character, a lone surrogate,
  // invalid UTF-8, an unknown escape).
  bool escapedString(std::string& text) {
    while (_at < _end) {
      const unsigned char* run = _at;
      while (_at < _end && *_at >= 0x20 && *_at < 0x80 && *_at != '"' && *_at != '\\') ++_at;
      text.append(reinterpret_cast<const char*>(run), std::size_t(_at - run));
      if (_at == _end) return false;
      const unsigned char c = *_at;
      if (c == '"') {
        ++_at;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape(text)) return false;
        continue;
      }
      const std::size_t length = utf8Length(_at, _end);
      if (length == 0) return false;
      text.append(reinterpret_cast<const char*>(_at), length);
      _at += length;
    }
    return false;
  }

 private:
  const unsigned char* find(unsigned char c) const {
    return static_cast<const unsigned char*>(std::memchr(_at, c, std::size_t(_end - _at)));
  }

  // Four hex digits after "\u"; -1 when they are not.
  long codeUnit() {
    if (_end - _at < 4) return -1;
    unsigned value = 0, seen = 0;
    for (int i = 0; i < 4; ++i) {
      seen |= kHexValue[_at[i]];
      value = value << 4 | (kHexValue[_at[i]] & 0x0F);
    }
    if (seen & ~0x0Fu) return -1;
    _at += 4;
    return long(value);
  }

  // The escape at the backslash, decoded into `text`.
  bool escape(std::string& text) {
    if (_end - _at < 2) return false;
    const unsigned char letter = _at[1];
    _at += 2;
    switch (letter) {
      case '"': text += '"'; return true;
      case '\\': text += '\\'; return true;
      case '/': text += '/'; return true;
      case 'b': text += '\b'; return true;
      case 'f': text += '\f'; return true;
      case 'n': text += '\n'; return true;
      case 'r': text += '\r'; return true;
      case 't': text += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    long code = codeUnit();
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!literal("\\u")) return false;
      const long low = codeUnit();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(char32_t(code), text);
    return true;
  }

  // Bytes of the well-formed UTF-8 character at `at` (RFC 3629: no overlong forms, no
  // surrogates, nothing past U+10FFFF), or 0.
  static std::size_t utf8Length(const unsigned char* at, const unsigned char* end) {
    const unsigned char c = at[0];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    if (std::size_t(end - at) < length || at[1] < low || at[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
      if (at[i] < 0x80 || at[i] > 0xBF) return 0;
    }
    return length;
  }

  const unsigned char* _at;
  const unsigned char* const _end;
};

}  // namespace

// Like the factories below, fills only the fields its action uses and leaves the others at their
// defaults.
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

// An empty text also gives npos and so counts as blank. The CR is what is left of an empty line
// when CRLF text is split at LF.
bool isBlankCaptureLine(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

CaptureLine parseCaptureLine(std::string_view text) {
  CaptureLine line;
  parseCaptureLine(text, line);
  return line;
}

void parseCaptureLine(std::string_view text, CaptureLine& line) {
  if (!readWrittenCaptureLine(text, line)) line = parseCaptureLineAsJson(text);
}

bool readWrittenCaptureLine(std::string_view text, CaptureLine& line) {
  // Longer than a JSON string may be: the JSON reader says so.
  if (text.size() > JsonReader::kMaxStringBytes) return false;
  WrittenLine in(text);
  line.time.reset();
  line.bytes.clear();
  line.newRow = false;
  line.notice.clear();
  line.display = DisplaySettings{};
  line.clear = true;
  if (!in.literal("{\"")) return false;
  if (in.literal("t\":\"")) {
    const std::optional<std::string_view> time = in.plainString();
    if (!time || !(line.time = parseCaptureTime(*time)) || !in.literal(",\"")) return false;
  }
  if (in.literal("rx\":\"")) {
    line.action = CaptureLine::Action::rx;
    if (!in.hexString(line.bytes)) return false;
  } else if (in.literal("tx\":\"")) {
    line.action = CaptureLine::Action::tx;
    if (!in.hexString(line.bytes)) return false;
    line.newRow = in.literal(",\"newRow\":true");
  } else if (in.literal("notice\":\"")) {
    line.action = CaptureLine::Action::notice;
    if (!in.escapedString(line.notice)) return false;
  } else if (in.literal("clear\":")) {
    line.action = CaptureLine::Action::clear;
    if (in.literal("false")) line.clear = false;
    else if (!in.literal("true")) return false;
  } else {
    return false;
  }
  return in.literal("}") && in.atEnd();
}

CaptureLine parseCaptureLineAsJson(std::string_view text) {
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
      // Written only when true. A reader takes a missing "newRow" as false, so nothing is lost.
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
  // Rounds down, not towards zero, so the microseconds are never negative: 0.25 s before 1970
  // becomes second -1 and 750000 µs.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto micros = duration_cast<microseconds>(time - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm local{};
  // Besides the local fields this fills in tm_gmtoff, the offset in force at that moment, so
  // summer time is reflected in the text.
  localtime_r(&t, &local);
  const long offset = local.tm_gmtoff;
  // The sign is printed separately, so the minutes are taken from the absolute value: -12600 s
  // gives 210, printed as "-03:30". The remainder by a day keeps the hours to two digits.
  const int offsetMinutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06d%c%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, static_cast<int>(micros), offset < 0 ? '-' : '+',
                offsetMinutes / 60, offsetMinutes % 60);
  return text;
}

std::optional<RowTime> parseCaptureTime(std::string_view text) {
  // The minute in UTC that a time's date, hour and minute name at its offset: the lines of a
  // capture mostly share it with the line before, whose result is kept (per thread); in the form
  // formatCaptureTime writes, only the seconds and microseconds of a line are read then.
  struct Minute {
    char text[16];
    std::int64_t offsetSeconds;
    sys_seconds utc;
    char writtenOffset[6];  // "+03:00" when the time was in the written form, else ""
  };
  thread_local std::optional<Minute> last;
  static const RowTime first = sys_days(year_month_day{std::chrono::year(kFirstYear), January, 1d});
  static const RowTime end = sys_days(year_month_day{std::chrono::year(kLastYear + 1), January, 1d});
  constexpr std::size_t kWrittenSize = 32;  // 2026-12-15T18:20:01.123456+03:00
  if (text.size() == kWrittenSize && last && last->writtenOffset[0] != '\0' && text[16] == ':' && text[19] == '.' &&
      std::memcmp(last->text, text.data(), 16) == 0 && std::memcmp(last->writtenOffset, text.data() + 26, 6) == 0) {
    const auto second = digits(text, 17, 2);
    const auto micros = digits(text, 20, 6);
    if (!second || !micros || *second > 60) return std::nullopt;
    const RowTime time = RowTime(last->utc + seconds(*second)) + microseconds(*micros);
    if (time < first || time >= end) return std::nullopt;
    return time;
  }

  // YYYY-MM-DDTHH:MM:SS[.f{1,9}](Z|±HH:MM)
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto second = digits(text, 17, 2);
  if (!second || *second > 60) return std::nullopt;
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

  if (!last || last->offsetSeconds != offsetSeconds || std::memcmp(last->text, text.data(), 16) != 0) {
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2);
    if (!year || !month || !day || !hour || !minute) return std::nullopt;
    if (*hour > 23 || *minute > 59) return std::nullopt;
    // Rows are printed through the system clock, which counts nanoseconds from 1970 and ends in
    // 2262: a later (or much earlier) year is no time a recording was made.
    if (*year < kFirstYear - 1 || *year > kLastYear + 1) return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    Minute parsed{};
    std::memcpy(parsed.text, text.data(), 16);
    parsed.offsetSeconds = offsetSeconds;
    parsed.utc = sys_days(date) + hours(*hour) + minutes(*minute) - seconds(offsetSeconds);
    last = parsed;
  }
  const bool written = text.size() == kWrittenSize && text[19] == '.' && text[26] != 'Z';
  if (written) {
    std::memcpy(last->writtenOffset, text.data() + 26, 6);
  } else {
    last->writtenOffset[0] = '\0';
  }
  const RowTime time = RowTime(last->utc + seconds(*second)) + microseconds(micros);
  // Bounded in UTC, so that the same moment written in any local time reads again.
  if (time < first || time >= end) return std::nullopt;
  return time;
}

// `_now` is declared before `_buffer` and so is set before the buffer can ask for the time. The
// buffer's clock reads it through `this`, which is why the player must not be copied: the copy's
// buffer would still read the first player's clock.
CapturePlayer::CapturePlayer(DisplaySettings settings)
    : _now(floor<microseconds>(system_clock::now())),
      _buffer(std::move(settings), [this] { return _now; }) {}

void CapturePlayer::gather(const CaptureLine& line) {
  if (line.action != CaptureLine::Action::rx || line.bytes.size() > kGatherBytes) {
    apply(line);
    return;
  }
  if (line.time) _now = *line.time;
  if (line.bytes.empty()) return;  // as an empty chunk does nothing
  if (_gathered.size() + line.bytes.size() > kGatherBytes) flush();
  // Reserved once, so that the pieces' spans stay where they point.
  if (_gathered.capacity() < kGatherBytes) _gathered.reserve(kGatherBytes);
  const std::size_t at = _gathered.size();
  _gathered.insert(_gathered.end(), line.bytes.begin(), line.bytes.end());
  _pieces.push_back({std::span<const std::uint8_t>(_gathered.data() + at, line.bytes.size()), _now});
}

void CapturePlayer::flush() {
  if (_pieces.empty()) return;
  _buffer.feedTimed(RowKind::rx, _pieces);
  _pieces.clear();
  _gathered.clear();
}

void CapturePlayer::apply(const CaptureLine& line) {
  flush();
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
