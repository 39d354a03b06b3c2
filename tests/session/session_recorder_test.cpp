// Recording a session's traffic to a capture file: the file after a session against the DAV
// simulator over a reconnect (times, exact bytes, notices, display changes, and a replay equal to
// the live output), the speed test's gap, the line format, a write that fails, a folder without write
// permission and a writer that cannot keep up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/dav_builder.h"
#include "protocol/dav_vocabulary.h"
#include "session/capture.h"
#include "session/dav_simulator.h"
#include "session/recording_file.h"
#include "session/recording_session.h"
#include "session/session_controller.h"
#include "session/session_fixtures.h"
#include "session/session_recorder.h"

namespace quorl {
namespace {

using test::await;
using test::ScriptedLink;
using test::ScriptedSession;
using test::waitUntil;

QByteArray davRequest(std::uint8_t command, std::uint32_t id) {
  const auto frame = buildDavFrame(command, DavFlag::get, id, {});
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// Views the array without copying, so the bytes must outlive the span.
std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// A malformed line is reported as a test failure and skipped, so the remaining lines still come
// back and one bad line doesn't hide the others.
std::vector<CaptureLine> readCapture(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<CaptureLine> lines;
  const QByteArray all = file.readAll();
  EXPECT_TRUE(all.isEmpty() || all.endsWith('\n')) << "the file ends inside a line";
  for (const QByteArray& text : all.split('\n')) {
    // Splitting "a\nb\n" gives "a", "b" and an empty tail after the last newline.
    if (text.isEmpty()) continue;
    try {
      lines.push_back(parseCaptureLine(text.toStdString()));
    } catch (const MalformedCaptureLine& e) {
      ADD_FAILURE() << e.what() << " in " << text.toStdString();
    }
  }
  return lines;
}

// Joins the bytes of one direction in file order, so a comparison doesn't depend on how the
// traffic was cut into chunks.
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
  // Started before the link opens, so that the first connection notice is recorded too.
  session.startRecording(path);
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return connected(session); }));

  const QByteArray first = davRequest(DavCommand::fwVersion, 1) + davRequest(DavCommand::serial, 2);
  const QByteArray second = davRequest(DavCommand::configId, 3);
  QByteArray replies;
  // The reference gets the requests one frame at a time, while the session sends the first two in
  // a single write. Only the joined reply bytes are compared.
  for (const QByteArray& request : {davRequest(DavCommand::fwVersion, 1), davRequest(DavCommand::serial, 2), second})
    replies += reference.answer(spanOf(request)).reply;

  ASSERT_EQ(await(session.sendBytes(first)), std::nullopt);
  // `replies` already covers all three requests, so the reply to the third is taken off. With
  // replies of a, b and c bytes this leaves a + b.
  const qsizetype firstReplies = replies.size() - reference.answer(spanOf(second)).reply.size();
  // The view changes only after these replies are in, which puts the display line between the
  // traffic of the two connections.
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == std::uint64_t(firstReplies); }));
  DisplaySettings::Changes toFrames;
  toFrames.viewMode = ViewMode::protocol;
  session.setDisplay(session.display().copyWith(toFrames));

  await(session.closeLink());
  // The link must be seen idle first; otherwise the wait for the reconnect could be satisfied by
  // the old connection's state.
  ASSERT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::idle; }));
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return connected(session) && session.canSend(); }));
  EXPECT_TRUE(session.recorder().active()) << "a reconnect ended the recording";
  ASSERT_EQ(await(session.sendBytes(second)), std::nullopt);
  // The byte count runs on over the reconnect, so the target is the total of all three replies,
  // not just the last one.
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == std::uint64_t(replies.size()); }));
  await(session.closeLink());
  session.stopRecording();
  // The file is written on another thread. Reading it before that thread has caught up could find
  // it short or cut inside a line.
  SessionRecorder::waitForWriter();

  const std::vector<CaptureLine> lines = readCapture(path);
  // The least possible is 8: the starting view, two connection notices, two sends, at least one
  // received chunk per connection, and the view change. Other notices or replies split over
  // several reads add more, hence no exact count.
  ASSERT_GE(lines.size(), 8u);
  ASSERT_EQ(lines.front().action, CaptureLine::Action::display) << "the first line is the view to start in";
  EXPECT_EQ(lines.front().display.viewMode, ViewMode::text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].time.has_value()) << "line " << i + 1 << " has no time";
    if (i > 0) {
      EXPECT_LE(*lines[i - 1].time, *lines[i].time) << "line " << i + 1 << " goes back in time";
    }
  }
  // Neighbouring lines may share a time, but a whole session must take some. This catches a
  // recording that stamps every line with the same moment.
  EXPECT_LT(*lines.front().time, *lines.back().time);
  EXPECT_EQ(joinedBytes(lines, CaptureLine::Action::tx), (first + second).toStdString());
  EXPECT_EQ(joinedBytes(lines, CaptureLine::Action::rx), replies.toStdString());
  const std::string connectedNotice = "Подключено к 127.0.0.1:" + std::to_string(sim.serverPort());
  const std::vector<std::string> texts = notices(lines);
  // One notice for the opening and one for the reopening. Only the start of the text is compared,
  // so whatever follows the address doesn't matter.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(connectedNotice); }), 2);
  int views = 0;
  for (const CaptureLine& line : lines) views += line.action == CaptureLine::Action::display;
  // The starting view and the switch to protocol; the reconnect must not add a third.
  EXPECT_EQ(views, 2);

  CapturePlayer player;
  for (const CaptureLine& line : lines) player.apply(line);
  // Replaying the lines must rebuild the same text as the live buffer, with notices, row breaks
  // and view changes all in their places.
  EXPECT_EQ(player.buffer().exportText(true), session.buffer().exportText(true));
  EXPECT_EQ(QFile(path).size(), qint64(session.recorder().fileBytes()));
}

// Every row with the microseconds of its time, the open row last.
std::vector<std::string> stampedRows(const TerminalBuffer& buffer) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
    const TerminalRow& row = buffer.rowAt(i);
    rows.push_back("[" + TerminalBuffer::formatTimeMicros(row.time) + "] " + TerminalBuffer::exportRow(row));
  }
  return rows;
}

// A peer sends three chunks 40 ms apart: the rows take the moments the chunks arrived, each
// chunk is a line of the file with that moment as its "t", and the file opened again (played,
// in a recording tab, by `quorl replay --timestamps=us`) shows the very rows with the very times,
// the open row included, however long after.
TEST(SessionRecording, TheFileKeepsTheArrivalTimesAndReopensToTheSameRowTimes) {
  test::LoopbackPeer peer;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("времена.jsonl"));
  SessionController session(test::tcpClient(peer.port()), "s", "Времена");
  session.startRecording(path);
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return connected(session) && peer.clients().size() == 1; }));
  QTcpSocket* device = peer.clients().front();

  const std::vector<QByteArray> chunks = {"OK\r\npro", "mpt>", "\r\nnext"};
  std::vector<RowTime> sentAt;
  std::size_t total = 0;
  for (const QByteArray& chunk : chunks) {
    test::runUntil([] { return false; }, 40);  // 40 ms with the loop running
    sentAt.push_back(rowTimeNow());
    device->write(chunk);
    device->flush();
    total += std::size_t(chunk.size());
    ASSERT_TRUE(test::runUntil([&] { return session.buffer().rxBytes() == total; }));
  }
  session.stopRecording();
  SessionRecorder::waitForWriter();
  const std::vector<std::string> live = stampedRows(session.buffer());

  const std::vector<CaptureLine> lines = readCapture(path);
  std::vector<const CaptureLine*> received;
  for (const CaptureLine& line : lines)
    if (line.action == CaptureLine::Action::rx) received.push_back(&line);
  ASSERT_EQ(received.size(), chunks.size()) << "a line per chunk";
  long long delays = 0;  // µs from the sends to the recorded times, all chunks together
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(std::string(received[i]->bytes.begin(), received[i]->bytes.end()), chunks[i].toStdString());
    ASSERT_TRUE(received[i]->time);
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(*received[i]->time - sentAt[i]);
    EXPECT_GE(delay.count(), 0) << "chunk " << i + 1;
    delays += delay.count();
  }
  // A tick's time would be up to 33 ms after each send, 50 ms for the three on average.
  EXPECT_LE(delays, 15'000) << "the chunks were recorded " << delays << " µs after their sends in all";
  std::vector<std::string> rxRows;  // 'OK' and 'prompt>' begin in the first chunk, 'next' in the third
  for (std::size_t i = 0; i < session.buffer().rowCount(); ++i) {
    const TerminalRow& row = session.buffer().rowAt(i);
    if (row.kind == RowKind::rx) {
      rxRows.push_back(row.asText()->text + " " + TerminalBuffer::formatTimeMicros(row.time));
    }
  }
  const auto at = [&](std::size_t chunk) { return TerminalBuffer::formatTimeMicros(*received[chunk]->time); };
  EXPECT_EQ(rxRows, (std::vector<std::string>{"OK " + at(0), "prompt> " + at(0), "next " + at(2)}));

  CapturePlayer player;
  for (const CaptureLine& line : lines) player.apply(line);
  EXPECT_EQ(stampedRows(player.buffer()), live) << "played back";

  RecordingSession tab("r", path);
  await(tab.read());
  QTest::qWait(50);
  EXPECT_EQ(stampedRows(tab.buffer()), live) << "in a recording tab";

  QProcess replay;
  replay.start(QStringLiteral(QUORL_CLI_PATH), {"replay", "--timestamps=us", path});
  ASSERT_TRUE(replay.waitForFinished(15000));
  std::string printed;
  for (const std::string& row : live) printed += row;
  EXPECT_EQ(replay.readAllStandardOutput().toStdString(), printed) << replay.readAllStandardError().toStdString();
  await(session.closeLink());
}

TEST(SessionRecording, TheSpeedTestsBytesStayOutOfTheFileAndItsNoticesMarkTheGap) {
  ScriptedSession s;
  SessionController& session = s.session;
  ScriptedLink* link = s.link;
  ASSERT_TRUE(connected(session));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("gap.jsonl"));
  session.startRecording(path);
  link->emitData("before\n");
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == 7; }));
  QByteArray captured;
  session.beginCapture([&](const QByteArray& chunk) { captured += chunk; });
  link->emitData("hidden");
  // The diverted chunk must reach the callback before the capture ends, or it could land in the
  // buffer and in the recording.
  ASSERT_TRUE(waitUntil([&] { return captured == "hidden"; }));
  session.endCapture();
  link->emitData("after\n");
  // "before\n" is 7 bytes and "after\n" 6, which makes 13. The 6 bytes of "hidden" would bring the
  // count to 19 if they were let through.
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
  ScriptedSession s;
  SessionController& session = s.session;
  ScriptedLink* link = s.link;
  ASSERT_TRUE(connected(session));
  QString reason;
  // Connected before the start, so a failure on the very first write isn't missed.
  QObject::connect(&session.recorder(), &SessionRecorder::failed, [&](const QString& r) { reason = r; });
  session.startRecording(QStringLiteral("/dev/full"));  // every write fails with ENOSPC
  // No traffic has been sent yet: the opening display line alone is enough to hit the error, which
  // gets back through the event loop.
  ASSERT_TRUE(waitUntil([&] { return !session.recorder().active(); }));
  EXPECT_EQ(reason, QStringLiteral("нет места на диске"));
  EXPECT_EQ(session.recorder().failure(), reason);
  link->emitData("still here\n");
  ASSERT_TRUE(waitUntil([&] { return session.exportText().find("still here") != std::string::npos; }));
  // The reason must also show up in the session's own output, where the user sees it, next to data
  // that arrives after the failure.
  EXPECT_NE(session.exportText().find("--- Запись в файл остановлена: нет места на диске\n"), std::string::npos)
      << session.exportText();
  EXPECT_TRUE(connected(session));
}

// A folder nobody may write in: without write permission, and for root (which permissions do
// not stop) also immutable where the file system allows it. Undone when it goes.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const QString& path) : _path(QFile::encodeName(path)) {
    ::chmod(_path.constData(), 0555);
    if (::geteuid() == 0) _setImmutable(true);
  }
  // The immutable flag goes first, because an immutable folder refuses chmod. Both must be undone
  // before the enclosing temporary directory can remove it.
  ~UnwritableFolder() {
    if (_immutable) _setImmutable(false);
    ::chmod(_path.constData(), 0755);
  }
  // Whether creating a file in it fails for this process.
  bool holds() const {
    const QByteArray probe = _path + "/probe";
    // Actually tries to create a file, since mode bits alone say nothing about root or about a
    // file system without the immutable flag. A probe that does get created is removed again.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
  }

 private:
  // `_immutable` changes only when the flag was really set or cleared. Where the file system
  // doesn't support it, the member stays false and the destructor has nothing to undo.
  void _setImmutable(bool on) {
    const int fd = ::open(_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // The other flags of the folder are read first and written back as they were.
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) _immutable = on;
    }
    ::close(fd);
  }

  QByteArray _path;
  bool _immutable = false;
};

TEST(SessionRecording, AFolderWithoutWritePermissionStopsTheRecordingAtOnceAndRecordingElsewhereWorks) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const RowTime time = RowTime(std::chrono::microseconds(1'781'541'601'000'000));
  SessionRecorder recorder;
  QSignalSpy failed(&recorder, &SessionRecorder::failed);
  {
    // Lives only in this block, so the folder is writable again before the checks below and before
    // `dir` cleans up.
    const UnwritableFolder locked(folder);
    ASSERT_TRUE(locked.holds()) << "neither the permissions nor the immutable flag keep files out of " << folder.toStdString();
    recorder.start(folder + QStringLiteral("/session.jsonl"), time, DisplaySettings{});
    ASSERT_TRUE(waitUntil([&] { return !recorder.active(); }));
  }
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("нет прав на запись"));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/session.jsonl")));

  const QString elsewhere = dir.filePath(QStringLiteral("session.jsonl"));
  recorder.start(elsewhere, time, DisplaySettings{});
  // Starting anew clears the failure left by the locked folder.
  EXPECT_EQ(recorder.failure(), std::nullopt);
  recorder.notice(time, "ещё пишем");
  recorder.stop();
  SessionRecorder::waitForWriter();
  const std::vector<CaptureLine> lines = readCapture(elsewhere);
  // The view written at the start, then the notice.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].notice, "ещё пишем");
}

TEST(SessionRecording, AWriterThatCannotKeepUpStopsTheRecordingInsteadOfHoldingEverMoreInMemory) {
  QTemporaryDir dir;
  // The one writer thread of every recording is held up in a write to a pipe nobody reads yet.
  const QByteArray pipePath = QFile::encodeName(dir.filePath(QStringLiteral("stalled")));
  ASSERT_EQ(::mkfifo(pipePath.constData(), 0600), 0);
  const int reader = ::open(pipePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const RowTime time = RowTime(std::chrono::microseconds(1'781'541'601'000'000));
  const QByteArray mebibyte(1024 * 1024, 'x');
  SessionRecorder stalled;
  stalled.start(QString::fromLocal8Bit(pipePath), time, DisplaySettings{});
  stalled.received(time, mebibyte);  // 3 MiB of digits into a pipe of 64 KiB
  QCoreApplication::processEvents();

  SessionRecorder recorder;
  QSignalSpy failed(&recorder, &SessionRecorder::failed);
  recorder.start(dir.filePath(QStringLiteral("flood.jsonl")), time, DisplaySettings{});
  int turns = 0;
  // A mebibyte a turn of the event loop, the turns handed to the writer one by one.
  while (recorder.active() && turns < 100) {
    recorder.received(time, mebibyte);
    QCoreApplication::processEvents();
    ++turns;
  }
  EXPECT_FALSE(recorder.active());
  EXPECT_EQ(turns, int(SessionRecorder::kMaxBacklogBytes / mebibyte.size()) + 1);
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("запись не успевает за потоком данных"));
  EXPECT_EQ(recorder.failure(), QStringLiteral("запись не успевает за потоком данных"));
  recorder.received(time, mebibyte);  // ignored once stopped
  EXPECT_FALSE(recorder.active());

  // Let the writer go: read the pipe for as long as the writer has work.
  stalled.stop();
  std::atomic<bool> writerDone{false};
  std::thread drain([reader, &writerDone] {
    char sink[65536];
    while (!writerDone) {
      if (::read(reader, sink, sizeof sink) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  SessionRecorder::waitForWriter();
  writerDone = true;
  drain.join();
  ::close(reader);
}

TEST(RecordingFileFormat, TheFileHoldsTheCaptureFormatsOwnLinesAlsoForChunksLongerThanItsBuffer) {
  const RowTime time = RowTime(std::chrono::microseconds(1'781'541'601'123'456));
  QByteArray big(int(RecordingFile::kBufferBytes / 2), Qt::Uninitialized);  // 3 digits a byte: past the buffer
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
  // is 1792 + 1, which is 1 as a char. A lost or doubled block therefore shows up as a difference.
  for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  struct Case {
    const char* name;
    CaptureLine::Action action;
    std::vector<QByteArray> pieces;
    bool newRow = false;
    std::string notice = {};
  };
  // Pieces of one entry must come out as a single line. The cuts fall inside "\r\n", around an
  // empty piece and after 1 and 100'000 bytes of the long chunk. Lengths are given explicitly
  // where a literal holds a zero byte.
  const std::vector<Case> cases = {
      {"one byte", CaptureLine::Action::rx, {QByteArray("\x7E", 1)}},
      {"pieces joined across", CaptureLine::Action::rx, {QByteArray("A\r", 2), QByteArray(), QByteArray("\n\xFF\x00", 3)}},
      {"sent on a new row", CaptureLine::Action::tx, {QByteArray("AT\r\n")}, true},
      {"sent on the open row", CaptureLine::Action::tx, {QByteArray("x")}},
      {"a notice", CaptureLine::Action::notice, {}, false, "Подключено к \"щиту\""},
      {"a long chunk in uneven pieces", CaptureLine::Action::rx, {big.left(1), big.mid(1, 99'999), big.mid(100'000)}},
      {"the view", CaptureLine::Action::display, {}},
      {"a clear", CaptureLine::Action::clear, {}},
  };
  std::vector<RecordingEntry> entries;
  std::string expected;
  for (const Case& c : cases) {
    RecordingEntry entry;
    entry.action = c.action;
    entry.time = time;
    entry.pieces = c.pieces;
    entry.newRow = c.newRow;
    entry.notice = c.notice;
    // Set on every entry, but only the display case has it in its expected line, so it must not
    // leak into the others.
    entry.display.viewMode = ViewMode::hex;
    QByteArray joined;
    for (const QByteArray& piece : c.pieces) joined += piece;
    const std::vector<std::uint8_t> bytes(joined.begin(), joined.end());
    CaptureLine line;
    // The expected text comes from the capture format's own formatter, fed with the joined bytes.
    // The file writer has to match it byte for byte, though it gets the bytes in pieces.
    switch (c.action) {
      case CaptureLine::Action::rx: line = CaptureLine::received(time, bytes); break;
      case CaptureLine::Action::tx: line = CaptureLine::sent(time, bytes, c.newRow); break;
      case CaptureLine::Action::notice: line = CaptureLine::noticeLine(time, c.notice); break;
      case CaptureLine::Action::display: line = CaptureLine::displayLine(time, entry.display); break;
      case CaptureLine::Action::clear: line.action = CaptureLine::Action::clear; line.time = time; break;
    }
    expected += formatCaptureLine(line) + "\n";
    entries.push_back(std::move(entry));
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("format.jsonl"));
  {
    RecordingFile file(path.toStdString());
    // Two batches, so that the second append has to continue exactly where the first one ended.
    ASSERT_EQ(file.append(std::span(entries).first(4)), std::nullopt);
    ASSERT_EQ(file.append(std::span(entries).subspan(4)), std::nullopt);
    // Checked while the file is still open: the size must already count both batches. The block
    // then closes the file before it is read back.
    EXPECT_EQ(file.size(), expected.size());
  }
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const std::string text = written.readAll().toStdString();
  ASSERT_EQ(text.size(), expected.size());
  std::size_t at = 0;
  for (const Case& c : cases) {  // line by line, for a readable failure
    const std::size_t end = expected.find('\n', at) + 1;
    // Shows at most 200 characters of each line in a failure. The check after it compares the
    // whole line but prints only the case name, which keeps the long chunk out of the log.
    EXPECT_EQ(text.substr(at, std::min<std::size_t>(end - at, 200)), expected.substr(at, std::min<std::size_t>(end - at, 200))) << c.name;
    EXPECT_TRUE(text.compare(at, end - at, expected, at, end - at) == 0) << c.name;
    at = end;
  }
}

// A recording the real writer made (console text with Cyrillic split across chunks, DAV frames,
// sends, notices with quotes, backslashes, control characters and an emoji, a clear, a change of
// view) over more than the buffer's limits: every line but the views is in a form read without
// the JSON reader, reads as the JSON reader reads it, and the recording tab opens to the rows,
// the "shows all" and the status line of the lines played one by one as the JSON reader reads
// them; after a change of view it says that not all rows are shown.
TEST(RecordingFileFormat, ARecordingOfTheWriterOpensToTheRowsTheJsonReaderGives) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("запись.jsonl"));
  DisplaySettings small;
  small.maxRows = 300;
  small.maxBytes = 16 * 1024;
  RowTime time = RowTime(std::chrono::microseconds(1'781'541'601'123'456));
  const QByteArray frame = davRequest(DavCommand::fwVersion, 9);
  {
    SessionRecorder recorder;
    recorder.start(path, time, small);
    for (int i = 0; i < 3000; ++i) {
      time += std::chrono::microseconds(997);
      if (i == 1500) recorder.cleared(time);
      if (i == 1510) {
        DisplaySettings hex = small;
        hex.viewMode = ViewMode::hex;
        recorder.displaySettings(time, hex);  // before the history is full again: rebuilt alike
      }
      switch (i % 7) {
        case 1: recorder.received(time, QByteArray("t=") + QByteArray::number(i) + " ток 3.2 \xD0"); break;
        case 2: recorder.received(time, "\x90\r"); break;
        case 3: recorder.received(time, "\nrelay " + QByteArray::number(i % 22) + " ON\r\n"); break;
        case 4: recorder.received(time, frame); break;
        case 5: recorder.sent(time, "status\r\n", i % 2 == 0); break;
        case 6:
          if (i % 70 == 6) {
            recorder.notice(time, "Переподключение к \"щиту\" C:\\dav\t\x01 😀");
            break;
          }
          [[fallthrough]];
        default: recorder.received(time, QByteArray(i % 40, 'x') + "\n");
      }
    }
    recorder.stop();
    SessionRecorder::waitForWriter();
  }

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  CapturePlayer reference;
  std::uint64_t noticeBytes = 0;
  std::size_t count = 0;
  for (const QByteArray& text : file.readAll().split('\n')) {
    if (text.isEmpty()) continue;
    ++count;
    const std::string line = text.toStdString();
    const CaptureLine expected = parseCaptureLineAsJson(line);
    CaptureLine read;
    ASSERT_EQ(readWrittenCaptureLine(line, read), expected.action != CaptureLine::Action::display) << line;
    if (expected.action != CaptureLine::Action::display) {
      EXPECT_EQ(read.action, expected.action) << line;
      EXPECT_EQ(read.time, expected.time) << line;
      EXPECT_EQ(read.bytes, expected.bytes) << line;
      EXPECT_EQ(read.newRow, expected.newRow) << line;
      EXPECT_EQ(read.notice, expected.notice) << line;
    }
    reference.apply(expected);
    if (expected.action == CaptureLine::Action::notice) noticeBytes += expected.notice.size();
    if (expected.action == CaptureLine::Action::clear) noticeBytes = 0;
  }
  ASSERT_GT(count, 3000u);
  const TerminalBuffer& rows = reference.buffer();
  ASSERT_GT(rows.trimmedCount(), 0u);
  ASSERT_GT(rows.rxBytes() + rows.txBytes() + noticeBytes, rows.historyBytes()) << "the history lost records";

  RecordingSession tab("r", path);
  await(tab.read());
  ASSERT_TRUE(waitUntil([&] { return !tab.loading(); }));
  EXPECT_EQ(stampedRows(tab.buffer()), stampedRows(rows));
  EXPECT_EQ(tab.buffer().trimmedCount(), rows.trimmedCount());
  EXPECT_EQ(tab.buffer().rxBytes(), rows.rxBytes());
  EXPECT_EQ(tab.buffer().settings(), rows.settings());
  EXPECT_LT(tab.buffer().historyRecords(), rows.historyRecords()) << "received lines were gathered";
  EXPECT_FALSE(tab.showsAll());
  EXPECT_EQ(tab.statusText(), QStringLiteral("Показаны последние %1 строк записи").arg(rows.rowCount()));
  DisplaySettings::Changes toText;
  toText.viewMode = ViewMode::text;
  tab.setDisplay(tab.display().copyWith(toText));
  ASSERT_EQ(tab.buffer().settings().viewMode, ViewMode::text);
  EXPECT_FALSE(tab.showsAll()) << "rebuilt from a history that lost records";
}

// Many small chunks that together stay within the history's limit: the tab keeps every one of
// them for a change of view, which rebuilds all the rows the lines played one by one rebuild
// (the times of gathered lines would have filled the history before its data did).
TEST(RecordingFileFormat, SmallChunksWithinTheHistoryLimitAllComeBackAfterAChangeOfView) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("мелко.jsonl"));
  DisplaySettings small;
  small.maxBytes = 16 * 1024;
  RowTime time = RowTime(std::chrono::microseconds(1'781'541'601'123'456));
  {
    SessionRecorder recorder;
    recorder.start(path, time, small);
    for (int i = 0; i < 1500; ++i) {  // 12 KB received, a send every hundred chunks
      time += std::chrono::microseconds(1001);
      recorder.received(time, i % 10 == 9 ? QByteArray("rel ON\r\n") : QByteArray("t=") + QByteArray::number(100000 + i));
      if (i % 100 == 99) recorder.sent(time, "AT\r\n", true);
    }
    recorder.stop();
    SessionRecorder::waitForWriter();
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  CapturePlayer reference;
  for (const QByteArray& text : file.readAll().split('\n'))
    if (!text.isEmpty()) reference.apply(parseCaptureLineAsJson(text.toStdString()));

  RecordingSession tab("r", path);
  await(tab.read());
  ASSERT_TRUE(waitUntil([&] { return !tab.loading(); }));
  EXPECT_EQ(stampedRows(tab.buffer()), stampedRows(reference.buffer()));
  DisplaySettings hex = small;
  hex.viewMode = ViewMode::hex;
  reference.buffer().setSettings(hex);
  tab.setDisplay(hex);
  EXPECT_EQ(stampedRows(tab.buffer()), stampedRows(reference.buffer())) << "rebuilt";
  const TerminalBuffer& all = reference.buffer();
  EXPECT_EQ(all.rxBytes() + all.txBytes(), all.historyBytes()) << "the lines one by one keep all";
  EXPECT_EQ(all.rxBytes(), 12000u);
  EXPECT_TRUE(tab.showsAll());
  EXPECT_EQ(tab.statusText(), QString());
}

// A recording holds what was typed to a device, passwords too: a file it creates is the user's
// alone (0600, whatever the umask lets through), while a file the user chose that exists already
// keeps its own mode and is appended to.
TEST(RecordingFileFormat, ANewFileIsTheUsersAloneAndAnExistingOneKeepsItsMode) {
  QTemporaryDir dir;
  const QString created = dir.filePath(QStringLiteral("new.jsonl"));
  const QString existing = dir.filePath(QStringLiteral("shared.jsonl"));
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"clear\":true}\n");
  }
  ASSERT_EQ(::chmod(existing.toLocal8Bit().constData(), 0640), 0);
  RecordingEntry entry;
  entry.action = CaptureLine::Action::notice;
  entry.notice = "Подключено";
  const mode_t umaskBefore = ::umask(022);  // the usual one, which lets 0644 through
  for (const QString& path : {created, existing}) {
    RecordingFile file(path.toStdString());
    EXPECT_EQ(file.append(std::span(&entry, 1)), std::nullopt) << path.toStdString();
  }
  ::umask(umaskBefore);
  struct stat info {};
  ASSERT_EQ(::stat(created.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << (info.st_mode & 07777);
  ASSERT_EQ(::stat(existing.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << std::oct << (info.st_mode & 07777);
  EXPECT_EQ(readCapture(existing).size(), 2u) << "appended to, not replaced";
}

}  // namespace
}  // namespace quorl
