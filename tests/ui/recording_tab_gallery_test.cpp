// Pictures of recording tabs for review, in both themes: a controller's console recorded in the
// text view, a DAV exchange with the simulator recorded in the DAV view (with a line the read
// stopped at), and a tab whose file is still being read. Each is checked for missing glyphs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/dav_builder.h"
#include "protocol/dav_vocabulary.h"
#include "session/dav_simulator.h"
#include "session/speed_test.h"
#include "ui/gallery_support.h"
#include "ui/recording_support.h"

namespace quorl {
namespace {

using test::bytesOf;
using test::bytesOfArray;
using test::recordedAt;
using test::spinUntil;

// The gallery's window with the recording helpers.
class RecordingTabGallery : public test::RecordingFixture {
 protected:
  // Pictures whichever tab is active, so the caller activates one first; the glyph check runs on
  // the same settled window that is then grabbed.
  void save(const QString& name) {
    QTest::qWait(500);  // entrances and the tab's change of look
    test::expectNoMissingGlyphs(window());
    test::saveWindowPicture(_home, window()->grab().toImage(), name);
  }

  // Builds the console capture as file lines. `ms` only grows, so the lines stand in time order:
  // notice at 120, banner at 257, relay lines from 394 to 942, the sent command at 1754, its reply
  // at 1891 and the closing notice at 5891.
  std::vector<std::string> console() {
    std::vector<std::string> lines{formatCaptureLine(CaptureLine::displayLine(
        recordedAt(0), DisplaySettings{}.copyWith({.newlineMode = NewlineMode::crlf})))};
    int ms = 120;
    // Advances the clock before stamping, so each received line comes 137 ms after the line before
    // it.
    const auto rx = [&](const std::string& text) {
      lines.push_back(formatCaptureLine(CaptureLine::received(recordedAt(ms += 137), bytesOf(text))));
    };
    lines.push_back(formatCaptureLine(CaptureLine::noticeLine(recordedAt(ms), "Подключено к 10.0.4.17:4001")));
    rx("QUORL controller ready\r\nboot: relays 22, dimmers 8, DALI lines 2\r\n");
    for (int i = 1; i <= 5; ++i) {
      // Cyrillic letters and the degree sign take two bytes each in UTF-8: a line is 72 bytes plus
      // the terminator, so the CR LF at its end is not cut off.
      char text[96];
      std::snprintf(text, sizeof text, "relay %d -> ON  (pulse 0.5 s)  температура щита 23.%d °C\r\n", i, i);
      rx(text);
    }
    lines.push_back(formatCaptureLine(CaptureLine::sent(recordedAt(ms += 812), bytesOf("status\r\n"), true)));
    rx("status: ok, uptime 26:03:04\r\n");
    lines.push_back(formatCaptureLine(CaptureLine::noticeLine(recordedAt(ms += 4000), "Соединение закрыто удалённой стороной")));
    return lines;
  }

  // Builds the DAV capture from real requests and the simulator's own answers, so the frames shown
  // belong together.
  std::vector<std::string> davExchange() {
    DavSimulator controller(93784);
    std::vector<std::string> lines{formatCaptureLine(
        CaptureLine::displayLine(recordedAt(0), DisplaySettings{}.copyWith({.viewMode = ViewMode::protocol})))};
    int ms = 0;
    // Request and answer are stamped 23 ms apart: 1000 and 1023, then 2023 and 2046, then 3046 and
    // 3069.
    const auto exchange = [&](const QByteArray& request) {
      lines.push_back(formatCaptureLine(CaptureLine::sent(recordedAt(ms += 1000), bytesOfArray(request), true)));
      const DavSimulator::Answer answer =
          controller.answer(std::span(reinterpret_cast<const std::uint8_t*>(request.constData()), std::size_t(request.size())));
      // The reply and the event are joined into one received line, as if they arrived in a single
      // read.
      lines.push_back(formatCaptureLine(CaptureLine::received(recordedAt(ms += 23), bytesOfArray(QByteArray(answer.reply + answer.event)))));
    };
    exchange(SpeedTest::buildUptimeRequest(1));
    const std::uint8_t relayOn[] = {3, 1};
    const std::vector<std::uint8_t> relay = buildDavFrame(DavCommand::relay, DavFlag::set, 2, relayOn);
    exchange(QByteArray(reinterpret_cast<const char*>(relay.data()), qsizetype(relay.size())));
    exchange(SpeedTest::buildUptimeRequest(3));
    lines.push_back(R"({"t":"2026-12-15T03:04:09.500+00:00","rx":"7E 02 00 0)");  // cut short on site
    return lines;
  }
};

TEST_F(RecordingTabGallery, ConsoleDavAndReadingInBothThemes) {
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}}});
  start();
  sessions().addSession(SessionKind::serial);
  RecordingSession* text = openRecording(writeFile(QStringLiteral("щит-3-консоль.jsonl"), console()));
  ASSERT_NE(text, nullptr);
  RecordingSession* dav = openRecording(writeFile(QStringLiteral("dav-uptime.jsonl"), davExchange()));
  ASSERT_NE(dav, nullptr);

  // A file still being written: a pipe whose writer stays open until the pictures are taken.
  const QString pipe = _home.filePath(QStringLiteral("поток.jsonl"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  // Opening a pipe for writing only, without blocking, fails while nobody reads it; read-write
  // succeeds on Linux at once. Holding this end open also keeps the reader from seeing the end of
  // the file.
  const int writer = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // Not openRecording(): that waits for loading to finish, which cannot happen while `writer` is
  // open.
  clickOpen(pipe);
  // The serial session, the two finished recordings and this one make four.
  ASSERT_TRUE(spinUntil([&] { return sessions().state().sessions.size() == 4; }));
  SessionController* reading = sessions().state().sessions.back().get();

  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    sessions().setActive(sessions().state().indexOf(text));
    save(QStringLiteral("recording-text-") + theme);
    sessions().setActive(sessions().state().indexOf(dav));
    save(QStringLiteral("recording-dav-") + theme);
    sessions().setActive(sessions().state().indexOf(reading));
    save(QStringLiteral("recording-reading-") + theme);
  }
  ::close(writer);
  // With the writer closed the read meets the end of the file; waiting for it lets the read finish
  // before the fixture is torn down.
  ASSERT_TRUE(spinUntil([&] { return !qobject_cast<RecordingSession*>(reading)->loading(); }));
}

}  // namespace
}  // namespace quorl
