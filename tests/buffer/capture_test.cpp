// The capture lines that a recording writes and a replay reads: times, round trips, refusals, and
// rows stamped with the recorded times.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/dav_builder.h"
#include "protocol/dav_vocabulary.h"
#include "session/capture.h"

namespace quorl {
namespace {

using namespace std::chrono;

// Takes a UTC date and time, not one in the fixture's zone, so 15:20:01 here is written as
// 18:20:01 in the tests. The last argument counts microseconds: 500000 is half a second.
RowTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
  return RowTime(sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s)) +
         microseconds(us);
}

// Runs the test body in a fixed zone, so that the local-time text is known.
class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the pointer getenv returns may not survive the setenv
    // below.
    if (const char* tz = std::getenv("TZ")) _saved = tz;
    // POSIX counts the offset westwards, so the minus sign puts the zone three hours ahead of UTC.
    setenv("TZ", "MSK-3", 1);  // UTC+3, no daylight saving
    tzset();
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so a TZ that was absent is removed
    // again instead of being set to an empty text. The tzset after it makes the C library take up
    // the restored zone.
    if (_saved) setenv("TZ", _saved->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> _saved;
};

TEST_F(CaptureTest, TimesAreWrittenInLocalTimeAndReadInAnyOffset) {
  const RowTime t = utc(2026, 12, 15, 15, 20, 1, 123456);
  EXPECT_EQ(formatCaptureTime(t), "2026-12-15T18:20:01.123456+03:00");
  // Three hours ahead, 21:00 on the last day of 1999 is midnight of the next year, so the offset
  // has to carry through day, month and year. The 7 microseconds show that the fraction is padded
  // to six digits.
  EXPECT_EQ(formatCaptureTime(utc(1999, 12, 31, 21, 0, 0, 7)), "2000-01-01T00:00:00.000007+03:00");

  struct Case {
    const char* text;
    RowTime expected;
  };
  // The offset is subtracted to reach UTC: 18:20 at +03:00 and 09:50 at -05:30 are both 15:20. A
  // short fraction is filled up on the right, so .5 is 500000 microseconds, and a missing one is
  // zero.
  const std::vector<Case> cases = {
      {"2026-12-15T18:20:01.123456+03:00", t},
      {"2026-12-15T15:20:01.123456Z", t},
      {"2026-12-15T09:50:01.123456-05:30", t},
      {"2026-12-15T15:20:01.1234569Z", t},  // nanoseconds cut to microseconds
      {"2026-12-15T15:20:01Z", utc(2026, 12, 15, 15, 20, 1, 0)},
      {"2026-12-15T15:20:01.5+00:00", utc(2026, 12, 15, 15, 20, 1, 500000)},
  };
  for (const Case& c : cases) {
    const auto read = parseCaptureTime(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.expected) << c.text;
  }
  // Each text breaks one rule: a missing time or zone, a day or hour that does not exist, a point
  // without digits, a one-digit offset hour, a trailing blank, a letter among digits, or a year
  // out of range. The last one is midnight UTC on the first day of 2201, the first instant past
  // the upper end.
  for (const char* bad : {"", "2026-12-15", "2026-12-15T18:20:01", "2026-02-30T00:00:00Z",
                          "2026-12-15T24:00:00Z", "2026-12-15T18:20:01.+03:00",
                          "2026-12-15T18:20:01+3:00", "2026-12-15T18:20:01Z ", "2026-1x-15T18:20:01Z",
                          "2790-12-15T18:20:01Z", "1899-12-31T23:59:59Z", "2201-01-01T03:00:00+03:00"}) {
    EXPECT_FALSE(parseCaptureTime(bad)) << bad;
  }
  // The years at both ends are read, and print (the system clock's nanoseconds end in 2262).
  for (const char* edge : {"2200-12-31T23:59:59Z", "1900-01-01T00:00:00Z"}) {
    const auto read = parseCaptureTime(edge);
    ASSERT_TRUE(read) << edge;
    // In the fixture's zone the upper edge is written as 2201-01-01T02:59:59 at +03:00 and must
    // still be read, so the limit applies to the UTC instant and not to the year in the text. Both
    // sides are optionals, so a refusal would fail the comparison too.
    EXPECT_EQ(parseCaptureTime(formatCaptureTime(*read)), read) << edge;
    EXPECT_FALSE(TerminalBuffer::formatTime(*read).empty());
  }
}

// A time is read alike whatever time was read before it (the minute of the one before is kept):
// each of these read right after each other one gives what it gives read first on a thread of
// its own.
TEST_F(CaptureTest, ATimeReadsTheSameWhateverTimeCameBefore) {
  // Most texts differ from the first in one place: the second, the fraction, the offset, a
  // separator or the minute. A reader that reuses the kept minute without comparing every part it
  // depends on would give a wrong time for one of them. The checks at the end refer to positions
  // in this list, so new texts belong at its end.
  const std::vector<std::string> texts = {
      "2026-12-15T18:20:01.123456+03:00", "2026-12-15T18:20:59.999999+03:00", "2026-12-15T18:20:60.000000+03:00",
      "2026-12-15T18:20:61.000000+03:00", "2026-12-15T18:20:0x.000000+03:00", "2026-12-15T18:20:01.12345x+03:00",
      "2026-12-15T18:20:01.123456+04:00", "2026-12-15T18:20:01.123456-03:00", "2026-12-15T18:20:01.123456-00:00",
      "2026-12-15T18:20:01.123456+00:00", "2026-12-15T18:20:01.123456Z",       "2026-12-15T18:20:01.1234567Z",
      "2026-12-15 18:20:01.123456+03:00", "2026-12-15T18:21:01.123456+03:00", "2026-12-15T18:20:01.123456+03:60",
      "2026-12-15T18:20:01.123456+03-00", "2026-02-30T18:20:01.123456+03:00", "2200-12-31T23:59:59.999999-01:00",
      "2026-12-15T18:20:01,123456+03:00", "2026-12-15T18:20:01Z",
  };
  std::vector<std::optional<RowTime>> alone(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The thread is joined before the next round, so its references to the index and the result
    // slot stay valid and no two threads write at once.
    std::thread([&] { alone[i] = parseCaptureTime(texts[i]); }).join();
  }
  // All ordered pairs of the 20 texts, 400 in total, including each text after itself.
  for (std::size_t before = 0; before < texts.size(); ++before) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // The result is dropped on purpose; the call is here for what it leaves behind for the next
      // one.
      parseCaptureTime(texts[before]);
      EXPECT_EQ(parseCaptureTime(texts[i]), alone[i]) << texts[i] << " after " << texts[before];
    }
  }
  // 18:20:59.999999 and one microsecond more is 18:21:00, which is what second 60 has to give.
  EXPECT_EQ(alone[2], *alone[1] + std::chrono::microseconds(1)) << "a leap second is the next minute";
  // In order: second 61, a letter in the seconds, a letter in the fraction, offset minute 60, a
  // dash inside the offset, and 30 February.
  EXPECT_FALSE(alone[3] || alone[4] || alone[5] || alone[14] || alone[15] || alone[16]);
}

TEST_F(CaptureTest, EveryLineReadsBackAsWritten) {
  const RowTime t = utc(2026, 12, 15, 15, 20, 1, 42);
  DisplaySettings hex;
  hex.viewMode = ViewMode::hex;
  std::vector<CaptureLine> lines = {
      CaptureLine::received(t, {0x41, 0x0D, 0x00, 0xFF}),
      CaptureLine::sent(t, {0x41, 0x54}, true),
      CaptureLine::sent(t, {0x41}, false),
      CaptureLine::noticeLine(t, "Подключено к 127.0.0.1:5020"),
      CaptureLine::displayLine(t, hex),
  };
  // A line without a time must come back without one, not with a zero time or the time of the line
  // before.
  CaptureLine untimed;
  untimed.action = CaptureLine::Action::clear;
  lines.push_back(untimed);

  // The exact texts pin the key order, the upper-case hex pairs with single blanks, and that a
  // missing time leaves out its key altogether.
  EXPECT_EQ(formatCaptureLine(lines[0]),
            R"({"t":"2026-12-15T18:20:01.000042+03:00","rx":"41 0D 00 FF"})");
  EXPECT_EQ(formatCaptureLine(lines[1]),
            R"({"t":"2026-12-15T18:20:01.000042+03:00","tx":"41 54","newRow":true})");
  EXPECT_EQ(formatCaptureLine(untimed), R"({"clear":true})");
  for (const CaptureLine& line : lines) {
    const std::string written = formatCaptureLine(line);
    // A capture holds one record per line, so a line break inside a record would split it in two.
    EXPECT_EQ(written.find('\n'), std::string::npos) << written;
    const CaptureLine read = parseCaptureLine(written);
    EXPECT_EQ(read.action, line.action) << written;
    EXPECT_EQ(read.time, line.time) << written;
    EXPECT_EQ(read.bytes, line.bytes) << written;
    EXPECT_EQ(read.newRow, line.newRow) << written;
    EXPECT_EQ(read.notice, line.notice) << written;
    // Display settings are compared through their JSON form, for the lines of other kinds as well,
    // where they must keep their defaults.
    EXPECT_EQ(read.display.toJson(), line.display.toJson()) << written;
  }
}

TEST_F(CaptureTest, MalformedLinesAreRefusedWithTheirReason) {
  struct Case {
    std::string line;
    const char* reason;
  };
  // 100000 nested arrays could exhaust the stack of a recursive reader, so the depth limit has to
  // stop the descent long before the end of the text.
  const std::string deep = R"({"display":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Each line has one fault and a part of the message it must produce. The byte position counts
  // from 1: in the third case the stray bracket is the eighth byte. 1e400 is beyond the range of a
  // double and is refused for that, although its key is unknown as well.
  const std::vector<Case> cases = {
      {R"({"rx": "7G"})", "«rx»: Недопустимый символ"},
      {R"({"rx": )", "JSON оборван"},
      {R"({"rx": ]})", "не JSON (байт 8)"},
      {R"({"rx":"43 0A","x":1e400})", "число вне допустимого диапазона"},
      {deep, "JSON вложен глубже 128 уровней"},
      {R"(["rx"])", "не объект JSON"},
      {R"({"t": "2026-12-15T18:20:01Z"})", "нет ни одного из ключей «rx», «tx», «notice», «display», «clear»"},
      {R"({"rx": "41", "tx": "42"})", "в строке и «rx», и «tx»"},
      {R"({"rx": "41", "newRow": true})", "«newRow» бывает только при «tx»"},
      {R"({"t": "yesterday", "rx": "41"})", "«t» должно быть местным временем"},
      {R"({"t": 12, "rx": "41"})", "«t» должно быть строкой"},
      {R"({"display": {"maxRows": "many"}})", "«display»: ключ \"maxRows\": ожидается целое число, а здесь текст"},
      {R"({"clear": 1})", "«clear» должно быть true или false"},
      {R"({"rx": "41", "at": 1})", "неизвестный ключ «at»"},
  };
  for (const Case& c : cases) {
    try {
      parseCaptureLine(c.line);
      // Only the first 80 characters are printed, because the deeply nested case is 200000
      // characters long.
      ADD_FAILURE() << c.line.substr(0, 80) << " was read";
    } catch (const MalformedCaptureLine& e) {
      // The reason only has to occur in the message, which may say more around it. An exception of
      // another type is not caught and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.line.substr(0, 80) << " → " << e.what();
    }
  }
}

TEST_F(CaptureTest, RowsCarryTheRecordedTimesAndUntimedLinesTakeThePreviousOne) {
  CapturePlayer player;
  player.apply(parseCaptureLine(R"({"t":"2026-12-15T18:20:01.250000+03:00","rx":"4F 4B 0A"})"));
  player.apply(parseCaptureLine(R"({"notice":"old capture line"})"));
  player.apply(parseCaptureLine(R"({"t":"2026-12-15T18:21:00.000000+03:00","tx":"41 54 0A","newRow":true})"));
  // The notice has no time of its own and shows 18:20:01.250 from the line before it. The bytes 4F
  // 4B 0A are "OK" and a line break, which ends the row, so the notice starts a new one.
  EXPECT_EQ(player.buffer().exportText(true),
            "[18:20:01.250] OK\n"
            "[18:20:01.250] --- old capture line\n"
            "[18:21:00.000] >> AT\n");
  EXPECT_EQ(player.lastTime(), utc(2026, 12, 15, 15, 21, 0, 0));
}

// Everything a read line holds, as text, or the refusal: what two ways of reading must agree on.
std::string describe(const CaptureLine& line) {
  std::string text = "action " + std::to_string(int(line.action));
  // The raw tick count shows any difference in time, where a formatted time could round it away.
  text += line.time ? " t " + std::to_string(line.time->time_since_epoch().count()) : " no t";
  text += " bytes";
  for (const std::uint8_t b : line.bytes) {
    // Room for a blank, two hex digits and the closing null.
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  text += line.newRow ? " newRow" : "";
  text += " notice [" + line.notice + "] display " + line.display.toJson().dump() + (line.clear ? " clear" : " keep");
  return text;
}

// Turns a refusal into text, so that a result and a refusal, or two refusals with different
// reasons, can be compared as plain strings. Other exceptions pass through and fail the test.
std::string outcome(const std::function<CaptureLine()>& read) {
  try {
    return describe(read());
  } catch (const MalformedCaptureLine& e) {
    return std::string("refused: ") + e.what();
  }
}

std::string asJson(const std::string& text) {
  return outcome([&] { return parseCaptureLineAsJson(text); });
}

// The lines the recorder writes are read without the JSON reader, and every line, of those forms
// or not, reads exactly as the JSON reader reads it: the same fields, or the same refusal. One
// line object is reused for the whole table, as a reader of a file reuses it.
TEST_F(CaptureTest, LinesInTheWrittenFormsReadAsTheJsonReaderReadsThem) {
  const RowTime t = utc(2026, 12, 15, 15, 20, 1, 42);
  // The opening of a timed line up to and including the comma; a case adds its remaining keys and
  // the closing brace.
  const std::string at = R"({"t":")" + formatCaptureTime(t) + R"(",)";
  std::vector<std::uint8_t> all;
  // All 256 byte values from FF down to 00, so the longest received line covers every hex pair.
  for (int b = 0; b < 256; ++b) all.push_back(std::uint8_t(255 - b));
  const auto rx = [&](std::size_t count) {
    return formatCaptureLine(CaptureLine::received(t, std::vector<std::uint8_t>(all.begin(), all.begin() + long(count))));
  };
  CaptureLine untimedClear;
  untimedClear.action = CaptureLine::Action::clear;
  CaptureLine keep = untimedClear;
  keep.clear = false;
  keep.time = t;
  DisplaySettings hex;
  hex.viewMode = ViewMode::hex;
  struct Case {
    std::string text;
    bool written;  // in a form the recorder writes: read without JSON
  };
  // A false flag means only that the quick reader must decline the line, not that the line is bad:
  // the middle group still reads through JSON. The 47 letters A are as long as 16 bytes written
  // with blanks, but have none. Among the bad UTF-8, C0 AF is an overlong form, ED A0 80 a
  // surrogate, and F4 90 80 80 lies above U+10FFFF.
  const std::vector<Case> cases = {
      // The recorder's forms.
      {rx(1), true},
      {rx(15), true},
      {rx(16), true},
      {rx(17), true},
      {rx(33), true},
      {rx(256), true},
      {at + R"("rx":""})", true},
      {at + R"("rx":"4f 4b 0a"})", true},
      {R"({"rx":"41 0D"})", true},
      {formatCaptureLine(CaptureLine::sent(t, {0x41, 0x54, 0x0D}, true)), true},
      {formatCaptureLine(CaptureLine::sent(t, {0x41}, false)), true},
      {formatCaptureLine(CaptureLine::noticeLine(t, "Подключено к 127.0.0.1:5020 · «щит»")), true},
      {formatCaptureLine(CaptureLine::noticeLine(t, std::string("q\"b\\s/\b\f\n\r\t\x01\x1F\x7F 😀"))), true},
      {formatCaptureLine(CaptureLine::noticeLine(t, "bad \xC3\x28 utf-8")), true},  // written as U+FFFD
      {formatCaptureLine(CaptureLine::noticeLine(t, "")), true},
      {R"({"notice":"\u0416\u00e9\u00E9 \ud83d\ude00\uD83D\uDE00 \u0000 \/"})", true},
      {"{\"notice\":\"\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9\xF4\x8F\xBF\xBF\xEF\xBF\xBF\"}", true},
      {formatCaptureLine(untimedClear), true},
      {formatCaptureLine(keep), true},
      {R"({"t":"2026-12-15T15:20:01.5Z","rx":"41"})", true},
      // Other forms: the JSON reader's, with the same result.
      {formatCaptureLine(CaptureLine::displayLine(t, hex)), false},
      {R"({"t": "2026-12-15T18:20:01.000042+03:00", "rx": "41 0D"})", false},
      {R"( {"rx":"41"})", false},
      {R"({"rx":"41"} )", false},
      {"{\"rx\":\"41\"}\r", false},
      {R"({"rx":"41","t":"2026-12-15T18:20:01.000042+03:00"})", false},
      {R"({"newRow":true,"tx":"41"})", false},
      {R"({"tx":"41","newRow":false})", false},
      {R"({"rx":"41,0D"})", false},
      {R"({"rx":"410D"})", false},
      {R"({"rx":"41  0D"})", false},
      {R"({"rx":"0x41"})", false},
      {R"({"rx":" 41"})", false},
      {R"({"rx":"41 "})", false},
      {R"({"rx":"\u0034\u0031"})", false},
      {R"({"t":"2026-12-15T18:20:01.000042+03\u003a00","rx":"41"})", false},
      {R"({"notice":"a","notice":"b"})", false},
      {R"({"clear":true,"t":"2026-12-15T18:20:01.000042+03:00"})", false},
      // Refused, for the same reason either way.
      {at + R"("rx":"41 0)", false},
      {at + R"("rx":"41 0D")", false},
      {R"({"notice":"abc)", false},
      {R"({"rx":"7G"})", false},
      {R"({"rx":"41 0"})", false},
      {R"({"rx":"41 0D 0"})", false},
      {"{\"rx\":\"" + std::string(47, 'A') + "\"}", false},
      {R"({"notice":"\ud83d"})", false},
      {R"({"notice":"\ude00"})", false},
      {R"({"notice":"\ud83d\u0041"})", false},
      {R"({"notice":"\u12G4"})", false},
      {R"({"notice":"\x41"})", false},
      {"{\"notice\":\"a\x01b\"}", false},
      {"{\"notice\":\"\xC3\x28\"}", false},
      {"{\"notice\":\"\xC0\xAF\"}", false},
      {"{\"notice\":\"\xED\xA0\x80\"}", false},
      {"{\"notice\":\"\xF4\x90\x80\x80\"}", false},
      {"{\"notice\":\"\xE2\x82\"}", false},
      {R"({"t":"yesterday","rx":"41"})", false},
      {R"({"t":"2026-02-30T18:20:01.000042+03:00","rx":"41"})", false},
      {R"({"rx":"41"}})", false},
      {R"({"rx":"41","tx":"42"})", false},
      {at + R"("rx":"41","newRow":true})", false},
      {R"({"clear":1})", false},
      {R"({"clear":tru})", false},
      {R"({"rx":"41","at":1})", false},
      {R"({"rx":41})", false},
      {"", false},
  };
  // Starts with a notice and display settings that the first cases do not have, so a field the
  // reader fails to reset shows up in the comparison. The object then goes through refused lines
  // too, and whatever they leave in it must not reach the next result.
  CaptureLine reused = CaptureLine::noticeLine(t, "left over");
  reused.display = hex;
  for (const Case& c : cases) {
    const std::string expected = asJson(c.text);
    CaptureLine fast;
    const bool taken = readWrittenCaptureLine(c.text, fast);
    EXPECT_EQ(taken, c.written) << c.text;
    if (taken) {
      // Compared only when the quick reader took the line; after it declines, the content of the
      // object means nothing.
      EXPECT_EQ(describe(fast), expected) << c.text;
    }
    EXPECT_EQ(outcome([&] { return parseCaptureLine(c.text); }), expected) << c.text;
    EXPECT_EQ(outcome([&] {
                parseCaptureLine(c.text, reused);
                return reused;
              }),
              expected)
        << c.text << " into a used line";
  }
}

// A written line cut short anywhere, or with any one byte changed into one that matters to a
// reader (a quote, a backslash, a blank, a digit, a letter, a control byte, a byte of UTF-8),
// still reads or is refused exactly as the JSON reader has it.
TEST_F(CaptureTest, WrittenLinesCutOrGarbledAnywhereReadAsTheJsonReaderReadsThem) {
  const RowTime t = utc(2026, 12, 15, 15, 20, 1, 42);
  std::vector<std::uint8_t> bytes;
  // The cast keeps the low eight bits, so 7 * 37 = 259 becomes 3. As 37 is odd, the 40 values all
  // differ.
  for (int i = 0; i < 40; ++i) bytes.push_back(std::uint8_t(i * 37));
  const std::vector<std::string> lines = {
      formatCaptureLine(CaptureLine::received(t, bytes)),
      formatCaptureLine(CaptureLine::sent(t, {0x41, 0x54}, true)),
      R"({"t":"2026-12-15T18:20:01.000042+03:00","notice":"Щит \"А\" \u0416\ud83d\ude00\n"})",
      R"({"t":"2026-12-15T18:20:01.000042+03:00","clear":true})",
  };
  // The literal has 12 characters, so a length of 13 takes in its closing null and puts a zero
  // byte among the replacements. With the three bytes added after it there are 16.
  const std::string replacements = std::string("\"\\ 0aFG}:,\x01\x7F", 13) + "\xC3\xA9\xFF";
  std::size_t variants = 0;
  for (const std::string& line : lines) {
    std::vector<std::string> texts;
    // Cuts from the empty text to the line without its last byte; the whole line is not among
    // them.
    for (std::size_t n = 0; n < line.size(); ++n) texts.push_back(line.substr(0, n));
    for (std::size_t i = 0; i < line.size(); ++i) {
      for (const char r : replacements) {
        if (line[i] == r) continue;
        std::string garbled = line;
        garbled[i] = r;
        texts.push_back(garbled);
      }
    }
    for (const std::string& text : texts) {
      ++variants;
      // ASSERT stops at the first difference, which keeps one fault from printing thousands of
      // variants.
      ASSERT_EQ(outcome([&] { return parseCaptureLine(text); }), asJson(text)) << line << "\n → " << text;
    }
  }
  // Guards against loops that try next to nothing. The shortest line, the one with "clear", has 53
  // bytes and alone gives 53 cuts and up to 53 * 16 = 848 changed texts.
  EXPECT_GT(variants, 2000u);
}

// Received lines gathered and fed together give the rows that applying them one by one gives,
// in each view, with sent lines and notices between them, lines without a time, a character
// and a line break split across lines, and the open row at the end.
TEST_F(CaptureTest, GatheredReceivedLinesGiveTheRowsOfLinesAppliedOneByOne) {
  const std::vector<std::uint8_t> frame = buildDavFrame(0x48, DavFlag::get, 7, {});
  std::vector<CaptureLine> lines;
  RowTime time = utc(2026, 12, 15, 15, 20, 1, 0);
  const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  for (int i = 0; i < 400; ++i) {
    // A new time for every round, so a row stamped with the time of a neighbouring line differs in
    // the comparison.
    time += std::chrono::microseconds(1733);
    switch (i % 9) {
      // Ends on the first byte of a two-byte character; the next received line brings the second.
      case 2: lines.push_back(CaptureLine::received(time, text("t=" + std::to_string(i) + " ток 3.2 \xD0"))); break;
      case 3: lines.push_back(CaptureLine::received(time, text("\x90\r"))); break;  // the rest of "А", CR
      // Opens with the LF that belongs to the CR ending the line before, so the pair is split
      // across two lines.
      case 4: lines.push_back(CaptureLine::received(time, text("\nrelay ON\r\n"))); break;
      case 5: lines.push_back(CaptureLine::received(time, frame)); break;
      case 6: {
        // The first five bytes of the frame come without a time and take that of the line before;
        // the rest follows with its own. The frame therefore has to be longer than five bytes.
        CaptureLine untimed = CaptureLine::received(time, {frame.begin(), frame.begin() + 5});
        untimed.time.reset();
        lines.push_back(untimed);
        lines.push_back(CaptureLine::received(time, {frame.begin() + 5, frame.end()}));
        break;
      }
      case 7:
        // Of the rounds that get here, 7 and 43 give a sent line, while 16, 25 and 34 give a
        // notice. Either one interrupts the run of received lines.
        lines.push_back(i % 4 == 3 ? CaptureLine::sent(time, text("status\r\n"), true)
                                   : CaptureLine::noticeLine(time, "Переподключение…"));
        break;
      case 8: lines.push_back(CaptureLine::received(time, {})); break;
      // Rows of 0, 7, 14, 21 or 28 letters; the shortest is a bare line break.
      default: lines.push_back(CaptureLine::received(time, text(std::string(std::size_t(i % 5) * 7, 'x') + "\n")));
    }
  }
  lines.push_back(CaptureLine::received(time, text("open row")));
  const auto rows = [](const TerminalBuffer& buffer) {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
      const TerminalRow& row = buffer.rowAt(i);
      // The id and the microseconds are included because two buffers could show the same text
      // while numbering or timing their rows differently.
      all.push_back(std::to_string(row.id) + " " + std::to_string(int(row.kind)) + " [" +
                    TerminalBuffer::formatTimeMicros(row.time) + "] " + TerminalBuffer::exportRow(row));
    }
    return all;
  };
  struct View {
    const char* name;
    ViewMode mode;
    NewlineMode newline;
  };
  for (const View& view : {View{"text, any break", ViewMode::text, NewlineMode::any},
                           View{"text, CR LF", ViewMode::text, NewlineMode::crlf},
                           View{"text, CR", ViewMode::text, NewlineMode::cr},
                           View{"hex", ViewMode::hex, NewlineMode::any},
                           View{"DAV", ViewMode::protocol, NewlineMode::any}}) {
    DisplaySettings settings;
    settings.viewMode = view.mode;
    settings.newlineMode = view.newline;
    // Lower than the number of rows the lines make, so old rows are dropped along the way, and the
    // count of dropped rows must agree as well.
    settings.maxRows = 150;  // trimmed on the way, alike
    CapturePlayer oneByOne(settings);
    CapturePlayer gathered(settings);
    for (const CaptureLine& line : lines) {
      oneByOne.apply(line);
      gathered.gather(line);
    }
    // Gathered bytes may still be waiting when the loop ends, so the flush has to come before the
    // buffer is read.
    gathered.flush();
    const std::vector<std::string> expected = rows(oneByOne.buffer());
    EXPECT_EQ(rows(gathered.buffer()), expected) << view.name;
    // Two nearly empty buffers would also be equal; this makes sure there was something to
    // compare.
    EXPECT_GT(expected.size(), 100u) << view.name;
    EXPECT_EQ(gathered.buffer().rxBytes(), oneByOne.buffer().rxBytes()) << view.name;
    EXPECT_EQ(gathered.buffer().trimmedCount(), oneByOne.buffer().trimmedCount()) << view.name;
    EXPECT_EQ(gathered.lastTime(), oneByOne.lastTime()) << view.name;
  }
}

}  // namespace
}  // namespace quorl
