// The capture lines that a recording writes and a replay reads: times, round trips, refusals, and
// rows stamped with the recorded times.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "session/capture.h"

namespace quorl {
namespace {

using namespace std::chrono;

RowTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
  return RowTime(sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s)) +
         microseconds(us);
}

// Runs the test body in a fixed zone, so that the local-time text is known.
class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) _saved = tz;
    setenv("TZ", "MSK-3", 1);  // UTC+3, no daylight saving
    tzset();
  }
  void TearDown() override {
    if (_saved) setenv("TZ", _saved->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> _saved;
};

TEST_F(CaptureTest, TimesAreWrittenInLocalTimeAndReadInAnyOffset) {
  const RowTime t = utc(2026, 12, 15, 15, 20, 1, 123456);
  EXPECT_EQ(formatCaptureTime(t), "2026-12-15T18:20:01.123456+03:00");
  EXPECT_EQ(formatCaptureTime(utc(1999, 12, 31, 21, 0, 0, 7)), "2000-01-01T00:00:00.000007+03:00");

  struct Case {
    const char* text;
    RowTime expected;
  };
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
    EXPECT_EQ(parseCaptureTime(formatCaptureTime(*read)), read) << edge;
    EXPECT_FALSE(TerminalBuffer::formatTime(*read).empty());
  }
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
  CaptureLine untimed;
  untimed.action = CaptureLine::Action::clear;
  lines.push_back(untimed);

  EXPECT_EQ(formatCaptureLine(lines[0]),
            R"({"t":"2026-12-15T18:20:01.000042+03:00","rx":"41 0D 00 FF"})");
  EXPECT_EQ(formatCaptureLine(lines[1]),
            R"({"t":"2026-12-15T18:20:01.000042+03:00","tx":"41 54","newRow":true})");
  EXPECT_EQ(formatCaptureLine(untimed), R"({"clear":true})");
  for (const CaptureLine& line : lines) {
    const std::string written = formatCaptureLine(line);
    EXPECT_EQ(written.find('\n'), std::string::npos) << written;
    const CaptureLine read = parseCaptureLine(written);
    EXPECT_EQ(read.action, line.action) << written;
    EXPECT_EQ(read.time, line.time) << written;
    EXPECT_EQ(read.bytes, line.bytes) << written;
    EXPECT_EQ(read.newRow, line.newRow) << written;
    EXPECT_EQ(read.notice, line.notice) << written;
    EXPECT_EQ(read.display.toJson(), line.display.toJson()) << written;
  }
}

TEST_F(CaptureTest, MalformedLinesAreRefusedWithTheirReason) {
  struct Case {
    std::string line;
    const char* reason;
  };
  const std::string deep = R"({"display":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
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
      ADD_FAILURE() << c.line.substr(0, 80) << " was read";
    } catch (const MalformedCaptureLine& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.line.substr(0, 80) << " → " << e.what();
    }
  }
}

TEST_F(CaptureTest, RowsCarryTheRecordedTimesAndUntimedLinesTakeThePreviousOne) {
  CapturePlayer player;
  player.apply(parseCaptureLine(R"({"t":"2026-12-15T18:20:01.250000+03:00","rx":"4F 4B 0A"})"));
  player.apply(parseCaptureLine(R"({"notice":"old capture line"})"));
  player.apply(parseCaptureLine(R"({"t":"2026-12-15T18:21:00.000000+03:00","tx":"41 54 0A","newRow":true})"));
  EXPECT_EQ(player.buffer().exportText(true),
            "[18:20:01.250] OK\n"
            "[18:20:01.250] --- old capture line\n"
            "[18:21:00.000] >> AT\n");
  EXPECT_EQ(player.lastTime(), utc(2026, 12, 15, 15, 21, 0, 0));
}

}  // namespace
}  // namespace quorl
