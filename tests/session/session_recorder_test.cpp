// Recording a session's traffic to a capture file: the file after a session against the DAV
// simulator over a reconnect (times, exact bytes, notices, display changes, and a replay equal to
// the live output), the speed test's gap, the line format, and a write that fails.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/dav_builder.h"
#include "protocol/dav_vocabulary.h"
#include "session/capture.h"
#include "session/dav_simulator.h"
#include "session/recording_file.h"
#include "session/session_controller.h"
#include "session/session_fixtures.h"
#include "session/session_recorder.h"

namespace quorl {
namespace {

using test::await;
using test::ScriptedLink;
using test::waitUntil;

QByteArray davRequest(std::uint8_t command, std::uint32_t id) {
  const auto frame = buildDavFrame(command, DavFlag::get, id, {});
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

std::vector<CaptureLine> readCapture(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<CaptureLine> lines;
  const QByteArray all = file.readAll();
  EXPECT_TRUE(all.isEmpty() || all.endsWith('\n')) << "the file ends inside a line";
  for (const QByteArray& text : all.split('\n')) {
    if (text.isEmpty()) continue;
    try {
      lines.push_back(parseCaptureLine(text.toStdString()));
    } catch (const MalformedCaptureLine& e) {
      ADD_FAILURE() << e.what() << " in " << text.toStdString();
    }
  }
  return lines;
}

std::string joinedBytes(const std::vector<CaptureLine>& lines, CaptureLine::Action action) {
  std::string bytes;
  for (const CaptureLine& line : lines)
    if (line.action == action) bytes.append(line.bytes.begin(), line.bytes.end());
  return bytes;
}

std::vector<std::string> notices(const std::vector<CaptureLine>& lines) {
  std::vector<std::string> texts;
  for (const CaptureLine& line : lines)
    if (line.action == CaptureLine::Action::notice) texts.push_back(line.notice);
  return texts;
}

bool connected(const SessionController& session) { return session.linkStatus().state == LinkState::connected; }

TEST(SessionRecording, AFileOfASimulatorSessionOverAReconnectReplaysToTheLiveOutput) {
  DavSimulator sim;
  ASSERT_TRUE(sim.listen(QHostAddress::LocalHost, 0)) << sim.errorString().toStdString();
  DavSimulator reference;  // the same replies, computed without a socket
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("щит.jsonl"));

  SessionController session(test::tcpClient(sim.serverPort()), "s", "Щит");
  session.startRecording(path);
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return connected(session); }));

  const QByteArray first = davRequest(DavCommand::fwVersion, 1) + davRequest(DavCommand::serial, 2);
  const QByteArray second = davRequest(DavCommand::configId, 3);
  QByteArray replies;
  for (const QByteArray& request : {davRequest(DavCommand::fwVersion, 1), davRequest(DavCommand::serial, 2), second})
    replies += reference.answer(spanOf(request)).reply;

  ASSERT_EQ(await(session.sendBytes(first)), std::nullopt);
  const qsizetype firstReplies = replies.size() - reference.answer(spanOf(second)).reply.size();
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == std::uint64_t(firstReplies); }));
  DisplaySettings::Changes toFrames;
  toFrames.viewMode = ViewMode::protocol;
  session.setDisplay(session.display().copyWith(toFrames));

  await(session.closeLink());
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return connected(session); }));
  EXPECT_TRUE(session.recorder().active()) << "a reconnect ended the recording";
  ASSERT_EQ(await(session.sendBytes(second)), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == std::uint64_t(replies.size()); }));
  await(session.closeLink());
  session.stopRecording();
  SessionRecorder::waitForWriter();

  const std::vector<CaptureLine> lines = readCapture(path);
  ASSERT_GE(lines.size(), 8u);
  ASSERT_EQ(lines.front().action, CaptureLine::Action::display) << "the first line is the view to start in";
  EXPECT_EQ(lines.front().display.viewMode, ViewMode::text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].time.has_value()) << "line " << i + 1 << " has no time";
    if (i > 0) EXPECT_LE(*lines[i - 1].time, *lines[i].time) << "line " << i + 1 << " goes back in time";
  }
  EXPECT_LT(*lines.front().time, *lines.back().time);
  EXPECT_EQ(joinedBytes(lines, CaptureLine::Action::tx), (first + second).toStdString());
  EXPECT_EQ(joinedBytes(lines, CaptureLine::Action::rx), replies.toStdString());
  const std::string connectedNotice = "Подключено к 127.0.0.1:" + std::to_string(sim.serverPort());
  const std::vector<std::string> texts = notices(lines);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), connectedNotice), 2);
  int views = 0;
  for (const CaptureLine& line : lines) views += line.action == CaptureLine::Action::display;
  EXPECT_EQ(views, 2);

  CapturePlayer player;
  for (const CaptureLine& line : lines) player.apply(line);
  EXPECT_EQ(player.buffer().exportText(true), session.buffer().exportText(true));
  EXPECT_EQ(QFile(path).size(), qint64(session.recorder().fileBytes()));
}

TEST(SessionRecording, TheSpeedTestsBytesStayOutOfTheFileAndItsNoticesMarkTheGap) {
  SessionController session(SerialConfig{}, "s", "Порт");
  ScriptedLink* link = nullptr;
  session.setTransportFactory([&](const ConnectionConfig&) {
    auto made = std::make_unique<ScriptedLink>();
    link = made.get();
    return made;
  });
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("gap.jsonl"));
  session.startRecording(path);
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return connected(session); }));
  link->emitData("before\n");
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == 7; }));
  QByteArray captured;
  session.beginCapture([&](const QByteArray& chunk) { captured += chunk; });
  link->emitData("hidden");
  ASSERT_TRUE(waitUntil([&] { return captured == "hidden"; }));
  session.endCapture();
  link->emitData("after\n");
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == 13; }));
  session.stopRecording();
  SessionRecorder::waitForWriter();

  const std::vector<CaptureLine> lines = readCapture(path);
  EXPECT_EQ(joinedBytes(lines, CaptureLine::Action::rx), "before\nafter\n");
  const std::vector<std::string> texts = notices(lines);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Вывод заморожен: идёт замер скорости"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Вывод возобновлён"), texts.end());
}

TEST(SessionRecording, AFullDiskStopsTheRecordingWithANoticeAndTheSessionGoesOn) {
  SessionController session(SerialConfig{}, "s", "Порт");
  ScriptedLink* link = nullptr;
  session.setTransportFactory([&](const ConnectionConfig&) {
    auto made = std::make_unique<ScriptedLink>();
    link = made.get();
    return made;
  });
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return connected(session); }));
  QString reason;
  QObject::connect(&session.recorder(), &SessionRecorder::failed, [&](const QString& r) { reason = r; });
  session.startRecording(QStringLiteral("/dev/full"));  // every write fails with ENOSPC
  ASSERT_TRUE(waitUntil([&] { return !session.recorder().active(); }));
  EXPECT_EQ(reason, QStringLiteral("нет места на диске"));
  EXPECT_EQ(session.recorder().failure(), reason);
  link->emitData("still here\n");
  ASSERT_TRUE(waitUntil([&] { return session.exportText().find("still here") != std::string::npos; }));
  EXPECT_NE(session.exportText().find("--- Запись в файл остановлена: нет места на диске\n"), std::string::npos)
      << session.exportText();
  EXPECT_TRUE(connected(session));
}

TEST(RecordingFileFormat, LinesBuiltFromPiecesAreTheCaptureFormatsOwn) {
  const RowTime time = RowTime(std::chrono::microseconds(1'781'541'601'123'456));
  struct Case {
    const char* name;
    CaptureLine::Action action;
    std::vector<QByteArray> pieces;
    bool newRow;
  };
  const Case cases[] = {
      {"one byte", CaptureLine::Action::rx, {QByteArray("\x7E", 1)}, false},
      {"pieces joined across", CaptureLine::Action::rx, {QByteArray("A\r", 2), QByteArray(), QByteArray("\n\xFF\x00", 3)}, false},
      {"sent on a new row", CaptureLine::Action::tx, {QByteArray("AT\r\n")}, true},
      {"sent on the open row", CaptureLine::Action::tx, {QByteArray("x")}, false},
  };
  for (const Case& c : cases) {
    RecordingEntry entry;
    entry.action = c.action;
    entry.time = time;
    entry.pieces = c.pieces;
    entry.newRow = c.newRow;
    std::string built;
    RecordingFile::appendLine(built, entry);

    QByteArray joined;
    for (const QByteArray& piece : c.pieces) joined += piece;
    const std::vector<std::uint8_t> bytes(joined.begin(), joined.end());
    const CaptureLine expected = c.action == CaptureLine::Action::rx ? CaptureLine::received(time, bytes)
                                                                       : CaptureLine::sent(time, bytes, c.newRow);
    EXPECT_EQ(built, formatCaptureLine(expected) + "\n") << c.name;
    const CaptureLine read = parseCaptureLine(std::string_view(built).substr(0, built.size() - 1));
    EXPECT_EQ(read.bytes, bytes) << c.name;
    EXPECT_EQ(read.time, time) << c.name;
  }
}

}  // namespace
}  // namespace quorl
