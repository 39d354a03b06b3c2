// The session controller on the real event loop: paced output, sending, input history, quick
// commands, capture, the link life cycle and the stored form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "fixtures/fake_serialport.h"
#include "models/session_item.h"
#include "session/session_controller.h"
#include "session/session_fixtures.h"
#include "session/transport_factory.h"

namespace quorl {
namespace {

using test::await;
using test::LoopbackPeer;
using test::ScriptedLink;
using test::ScriptedSession;
using test::waitUntil;


// Sets only the fields the tests vary. The others, such as appendCr and appendLf, keep the
// defaults of Macro, so a test that wants a line ending sets them on the result.
Macro macro(std::string id, std::string name, std::string payload, SendMode mode = SendMode::text) {
  Macro m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.payload = std::move(payload);
  m.mode = mode;
  return m;
}

// Reduces the list to its ids in list order, so one vector comparison checks membership, order and
// duplicates together.
std::vector<std::string> macroIds(const SessionController& session) {
  std::vector<std::string> ids;
  for (const Macro& m : session.macros()) ids.push_back(m.id);
  return ids;
}

// ---- the ticker ----

TEST(SessionTicker, ChunksOfOneTickReachTheBufferAsOneBlockWithOneNotification) {
  ScriptedSession s;
  // Storing the byte count seen at each notification answers two questions: the vector's size is
  // the number of notifications, and each element tells whether the block was complete when
  // listeners heard of it.
  std::vector<std::uint64_t> rxAtNotification;
  QObject::connect(&s.session, &SessionController::changed,
                   [&] { rxAtNotification.push_back(s.session.buffer().rxBytes()); });
  // Taken as a baseline, so that whatever records the fixture's set-up left in the history do not
  // count.
  const std::size_t recordsBefore = s.session.buffer().historyRecords();

  s.link->emitData("AB");
  s.link->emitData("CD");
  s.link->emitData("EF\n");
  // 2 + 2 + 3 = 7 bytes, the line feed included. The wait runs the event loop, without which
  // neither the chunks nor the tick would be handled.
  ASSERT_TRUE(waitUntil([&] { return s.session.buffer().rxBytes() == 7; }));

  EXPECT_EQ(s.session.buffer().historyRecords(), recordsBefore + 1) << "one rx feed for three chunks";
  // Must be an ASSERT: the next line reads element 0, which does not exist if no notification
  // came.
  ASSERT_EQ(rxAtNotification.size(), 1u);
  EXPECT_EQ(rxAtNotification[0], 7u) << "no observer saw a partial block";
  EXPECT_NE(s.session.exportText().find("ABCDEF"), std::string::npos);
}

TEST(SessionTicker, PastOneMebibyteWaitingTheInboxFeedsTheBufferBeforeTheTickButTellsAtTheTick) {
  ScriptedSession s;
  int notifications = 0;
  QObject::connect(&s.session, &SessionController::changed, [&] { ++notifications; });
  const QByteArray chunk(64 * 1024, 'x');
  // With a limit of 1 MiB, as the test's name has it, this is 1048576 / 65536 + 2 = 18 chunks. The
  // two extra ones carry the total past the limit, so an early feed is certain to be due.
  const int chunks = int(SessionController::kInboxLimitBytes / chunk.size()) + 2;
  for (int i = 0; i < chunks; ++i) s.link->emitData(chunk);
  QCoreApplication::processEvents();  // delivers the chunks; no tick is due yet

  // At least, not exactly: chunks that come after the early feed may still wait in the inbox. The
  // exact total is checked below, once a tick has passed.
  EXPECT_GE(s.session.buffer().rxBytes(), std::uint64_t(SessionController::kInboxLimitBytes))
      << "a flood never piles up more than the bound between ticks";
  EXPECT_EQ(notifications, 0) << "listeners hear of it at the tick";
  ASSERT_TRUE(waitUntil([&] { return notifications > 0; }));
  EXPECT_EQ(s.session.buffer().rxBytes(), std::uint64_t(chunks) * chunk.size());
}

TEST(SessionTicker, AFloodOfChunksNotifiesAtMostOncePerTick) {
  ScriptedSession s;
  int notifications = 0;
  QObject::connect(&s.session, &SessionController::changed, [&] { ++notifications; });
  int chunks = 0;
  QTimer flood;
  flood.setInterval(1);
  // Twenty chunks per timeout make chunks far more frequent than ticks. The counter grows with
  // what was really emitted, so the byte total awaited later holds however often the timer managed
  // to fire.
  QObject::connect(&flood, &QTimer::timeout, [&] {
    for (int i = 0; i < 20; ++i) s.link->emitData("0123456789");
    chunks += 20;
  });
  QElapsedTimer clock;
  clock.start();
  flood.start();
  // The condition is only the clock, so this just runs the event loop for about 400 ms while the
  // flood and the ticker both fire. The result is ignored because the next wait checks that the
  // bytes arrived.
  waitUntil([&] { return clock.elapsed() >= 400; }, 1000);
  flood.stop();
  ASSERT_TRUE(waitUntil([&] { return s.session.buffer().rxBytes() == std::uint64_t(chunks) * 10; }));
  // Read after the last bytes are in, so that the bound below also allows for the ticks spent
  // draining the tail.
  const qint64 elapsed = clock.elapsed();

  // Guards against an empty pass: more than 200 chunks means more than ten timeouts. For 400 ms
  // the bound below is 400 / 31 + 2 = 14 notifications, far fewer than the chunks.
  EXPECT_GT(chunks, 200);
  // A 33 ms ticker fires at most elapsed / 31 times (coarse timers may fire 5 % early).
  EXPECT_LE(notifications, elapsed / 31 + 2) << chunks << " chunks in " << elapsed << " ms";
}

TEST(SessionTicker, LampsLightWithTrafficAndGoDarkOnceItIsOld) {
  ScriptedSession s;
  s.link->emitData("x");
  ASSERT_TRUE(waitUntil([&] { return s.session.rxActive(); }));
  // The two lamps are separate: received bytes must not light the sending one.
  EXPECT_FALSE(s.session.txActive());
  ASSERT_TRUE(waitUntil([&] { return !s.session.rxActive(); }));

  // A send yields an optional error text, so no value means success.
  EXPECT_FALSE(await(s.session.sendBytes("y")).has_value());
  ASSERT_TRUE(waitUntil([&] { return s.session.txActive(); }));
  ASSERT_TRUE(waitUntil([&] { return !s.session.txActive(); }));
}

TEST(SessionTicker, ALampLitWhenTheLinkGoesDownStillGoesDark) {
  ScriptedSession s;
  // The link goes down before the event loop has run, so the lamp lights for bytes of a link that
  // is already idle. The ticker has to outlive the link long enough to put the lamp out, and only
  // then stop.
  s.link->emitData("last words");
  s.link->setStatus(LinkState::idle);  // the peer closed right after
  ASSERT_TRUE(waitUntil([&] { return s.session.rxActive(); }));
  ASSERT_TRUE(waitUntil([&] { return !s.session.rxActive(); }));
  EXPECT_TRUE(waitUntil([&] { return !s.session.tickerRunning(); })) << "settled: the ticker stops";
}

TEST(SessionTicker, ModemLinesAreReadEveryTickAndDroppedWhenTheLinkIsDown) {
  ScriptedSession s;
  s.link->lines = ModemSignals{true, false, true, false};
  ASSERT_TRUE(waitUntil([&] { return s.session.modemSignals() == s.link->lines; }));
  // The line is changed with no signal emitted, so the session can learn of it only by reading the
  // lines again on a later tick.
  s.link->lines->ri = true;
  ASSERT_TRUE(waitUntil([&] { return s.session.modemSignals() == s.link->lines; }));

  s.link->emitData("tail");
  QCoreApplication::processEvents();  // delivers the chunk to the inbox; no tick is due yet
  // Shows that the four bytes are still in the inbox and not yet in the buffer. Without this the
  // drain check at the end could pass because of an ordinary tick.
  EXPECT_EQ(s.session.buffer().rxBytes(), 0u);
  await(s.session.closeLink());
  // No value at all, rather than the last levels read, once there is no link to read them from.
  EXPECT_FALSE(s.session.modemSignals().has_value());
  EXPECT_FALSE(s.session.rxActive());
  EXPECT_FALSE(s.session.txActive());
  EXPECT_EQ(s.session.buffer().rxBytes(), 4u) << "the inbox is drained at disconnect";
}

// An open TCP link has no modem lines: with nothing arriving the ticker has nothing to do and
// stops, and bytes from the peer start it again at once.
TEST(SessionTicker, AnOpenTcpLinkWithNothingArrivingStopsTheTickerAndBytesStartItAgain) {
  LoopbackPeer peer;
  SessionController session(test::tcpClient(peer.port()), "s", "t");
  await(session.openLink());
  // The peer accepts in its own turn of the event loop, so its client list may still be empty when
  // openLink has finished. The loop below relies on element 0.
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !session.tickerRunning(); })) << "idle on an open link";
  ASSERT_EQ(session.linkStatus().state, LinkState::connected);

  // Two rounds show that the ticker can be woken repeatedly, not just once after connecting. Both
  // lines are four letters plus CR LF, hence the 6 bytes awaited below.
  for (const char* line : {"ping\r\n", "pong\r\n"}) {
    SCOPED_TRACE(line);
    const std::uint64_t before = session.buffer().rxBytes();
    int notifications = 0;
    // The handle is kept so that the slot can be removed before the round ends. It refers to a
    // counter local to the loop body, and a later signal would otherwise write to a variable that
    // is gone.
    const QMetaObject::Connection counting =
        QObject::connect(&session, &SessionController::changed, [&] { ++notifications; });
    QElapsedTimer clock;
    clock.start();
    peer.clients()[0]->write(line);
    ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == before + 6; }));
    // One tick after the bytes, a few on a loaded machine: nothing waits for a slow poll.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_GE(notifications, 1);
    EXPECT_TRUE(session.rxActive());
    QObject::disconnect(counting);
    // Once the lamp is dark it stops again, the link still open.
    ASSERT_TRUE(waitUntil([&] { return !session.rxActive() && !session.tickerRunning(); }));
    EXPECT_EQ(session.linkStatus().state, LinkState::connected);
  }
  await(session.closeLink());
}

// An open serial link keeps the ticker reading its modem lines with nothing else going on.
TEST(SessionTicker, AnOpenSerialLinkKeepsPollingItsModemLines) {
  // The fake ports are found by name in state shared across the process, so it is cleared before
  // this test adds its port and again at the end, leaving nothing for later tests.
  fake_serial::reset();
  fake_serial::PtyPort port(fake_serial::PortInfo{"COM7", "Test port"});
  SerialConfig config;
  config.portName = "COM7";
  SessionController session(config, "s", "t");
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::connected; }));
  // Well past the lamps' window and many ticks with nothing changing.
  QTest::qWait(int(SessionController::kActivityWindowUs / 1000) + 10 * SessionController::kTickMs);
  EXPECT_TRUE(session.tickerRunning());
  fake_serial::setInputSignals("COM7", 4);  // DCD
  // The signals are optional, so their presence is tested before the dcd field is read. The ticker
  // must fetch the change by itself, as no bytes arrive to wake it.
  EXPECT_TRUE(waitUntil([&] { return session.modemSignals() && session.modemSignals()->dcd; }));
  await(session.closeLink());
  EXPECT_TRUE(waitUntil([&] { return !session.tickerRunning(); }));
  fake_serial::reset();
}

// ---- row times ----

std::chrono::microseconds since(RowTime earlier, RowTime later) {
  // The sign is kept: the result is negative if the second moment is the earlier one. The check
  // that no row is older than its send depends on this.
  return std::chrono::duration_cast<std::chrono::microseconds>(later - earlier);
}

// The received rows of the buffer, oldest first.
std::vector<TerminalRow> rxRows(const TerminalBuffer& buffer) {
  // Rows are copied, so the result stays valid when the buffer later changes. The count covers the
  // open row too, so an unfinished line with no line feed is also in the result.
  std::vector<TerminalRow> rows;
  for (std::size_t i = 0; i < buffer.rowCount(); ++i) {
    if (buffer.rowAt(i).kind == RowKind::rx) rows.push_back(buffer.rowAt(i));
  }
  return rows;
}

// A peer on loopback sends a line every 7 ms: each row carries the moment its bytes arrived,
// a fraction of a millisecond after the peer wrote them, not the moment of a 33 ms tick (up to
// 33 ms later, the same for every row of a tick). Judged by medians, so that a preemption of this
// process on a loaded machine does not decide it.
TEST(SessionTimes, RowsTakeTheMomentTheirBytesArrivedNotTheTick) {
  LoopbackPeer peer;
  SessionController session(test::tcpClient(peer.port()), "t", "Времена");
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return session.canSend() && peer.clients().size() == 1; }));
  QTcpSocket* device = peer.clients().front();

  constexpr int kLines = 15;
  std::vector<RowTime> sentAt;
  QTimer pace;
  // A coarse timer may shift its timeouts to save wake-ups; the precise type keeps the 7 ms
  // spacing close to even, so several sends fall within one tick.
  pace.setTimerType(Qt::PreciseTimer);
  pace.setInterval(7);
  QObject::connect(&pace, &QTimer::timeout, [&] {
    // The moment is taken before the write, so that a row's time can never rightly come before it.
    // Pushing first also makes the size the line's number, starting at 1.
    sentAt.push_back(rowTimeNow());
    device->write(QByteArray("line ") + QByteArray::number(int(sentAt.size())) + "\r\n");
    // Hands the bytes to the system now instead of at the next turn of the event loop, which would
    // otherwise add its own wait to the measured delay.
    device->flush();
    if (int(sentAt.size()) == kLines) pace.stop();
  });
  pace.start();
  ASSERT_TRUE(test::runUntil([&] { return rxRows(session.buffer()).size() == std::size_t(kLines); }));

  const std::vector<TerminalRow> rows = rxRows(session.buffer());
  std::vector<long long> delays;  // from the send to the row's time
  std::vector<long long> gaps;    // between rows, less the time between their sends
  std::string seen;
  for (int i = 0; i < kLines; ++i) {
    delays.push_back(since(sentAt[i], rows[i].time).count());
    // Compares spacing with spacing: sends 7000 µs apart whose rows are 7300 µs apart give 300.
    // Rows stamped by the tick would share one time, so sends 7000 µs apart would give 7000 and
    // break the 1500 bound.
    if (i > 0) gaps.push_back(std::abs((since(rows[i - 1].time, rows[i].time) - since(sentAt[i - 1], sentAt[i])).count()));
    seen += " " + std::to_string(delays.back());
  }
  // The argument is a copy, so sorting leaves the caller's order alone. For the 15 delays index 7
  // is the true middle; for the 14 gaps it is the upper of the two middle values.
  const auto median = [](std::vector<long long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  // Judged by the minimum, not the median: load can only make a row later, so even one row stamped
  // before its send is wrong.
  EXPECT_GE(*std::min_element(delays.begin(), delays.end()), 0) << "µs after each send:" << seen;
  EXPECT_LE(median(delays), 2'000) << "µs after each send:" << seen;
  EXPECT_LE(median(gaps), 1'500) << "rows as far apart as their sends; µs after each send:" << seen;
}

// The reported case: OK CR LF prompt> sent to an echo peer. The reply's rows show a moment after
// the request as short as the round trip, and the open row "prompt>" keeps the arrival time of
// its first byte while it is drawn again, exported, closed by the next send and rebuilt.
TEST(SessionTimes, AnEchoedPromptKeepsItsArrivalTimeWhileOpenAndOnceClosed) {
  LoopbackPeer echo;
  echo.onBytes = [](QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); };
  SessionController session(test::tcpClient(echo.port()), "t", "Эхо");
  // With a line ending added, the echo would end in one too and close the "prompt>" row. Sending
  // none keeps that row open, which is the state under test.
  SendSettings::Changes noEnding;
  noEnding.lineEnding = LineEnding::none;
  session.setSendSettings(session.sendSettings().copyWith(noEnding));
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return session.canSend(); }));

  // The escapes #0D and #0A expand to CR and LF, so the echo gives two received rows: "OK", closed
  // by the line feed, and "prompt>", left open.
  ASSERT_EQ(await(session.sendInput(QStringLiteral("OK#0D#0Aprompt>"))), std::nullopt);
  ASSERT_TRUE(test::runUntil([&] { return rxRows(session.buffer()).size() == 2; }));
  const TerminalBuffer& buffer = session.buffer();
  const std::size_t openIndex = buffer.rowCount() - 1;
  // A copy, not a reference: this is the state that later checks compare with after the row has
  // been closed and rebuilt.
  const TerminalRow prompt = buffer.rowAt(openIndex);
  // The id -1 marks the row that is still open.
  ASSERT_EQ(prompt.id, -1);
  ASSERT_EQ(prompt.asText()->text, "prompt>");
  const TerminalRow ok = rxRows(buffer).front();
  EXPECT_EQ(ok.time, prompt.time) << "both rows begin in the one echoed chunk";
  // One row back is the received "OK", so three back is the first row of the request, which is
  // itself shown as two lines. The reference is used only before the next send changes the buffer.
  const TerminalRow& request = buffer.rowAt(openIndex - 3);
  ASSERT_EQ(request.kind, RowKind::tx);
  EXPECT_LE(since(request.time, prompt.time).count(), 10'000) << "a loopback round trip, not a tick";

  const std::string stamp = "[" + TerminalBuffer::formatTime(prompt.time) + "] prompt>\n";
  QTest::qWait(60);  // ticks go by, the view draws the row again
  EXPECT_EQ(buffer.rowAt(buffer.rowCount() - 1).time, prompt.time);
  // The export includes the open row, and it comes last with its own time, though no line feed has
  // closed it yet.
  EXPECT_TRUE(buffer.exportText(true).ends_with(stamp)) << buffer.exportText(true);

  ASSERT_EQ(await(session.sendInput(QStringLiteral("x"))), std::nullopt);  // closes the open row
  // Closing the row leaves it in its place, so the same index still finds it after new rows have
  // been added behind it.
  ASSERT_EQ(buffer.rowAt(openIndex).asText()->text, "prompt>");
  EXPECT_EQ(buffer.rowAt(openIndex).time, prompt.time);
  // Each change of view mode rebuilds the rows, so going to hex and back makes them anew from the
  // stored history. Their times survive only if the history keeps them.
  DisplaySettings::Changes hex;
  hex.viewMode = ViewMode::hex;
  session.setDisplay(session.display().copyWith(hex));
  DisplaySettings::Changes text;
  text.viewMode = ViewMode::text;
  session.setDisplay(session.display().copyWith(text));
  const std::vector<TerminalRow> rebuilt = rxRows(buffer);
  // At least two, because the echo of "x" may or may not have arrived as a third row by now.
  ASSERT_GE(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[0].time, ok.time);
  EXPECT_EQ(rebuilt[1].time, prompt.time);
}

// ---- sending ----

TEST(SessionSend, WithoutALinkSendingFailsWithNoConnectionAndShowsNothing) {
  // The port number does not matter: the link is never opened, so nothing tries to reach it.
  SessionController session(test::tcpClient(1), "s", "t");
  EXPECT_EQ(await(session.sendBytes("x")), QStringLiteral("Нет соединения"));
  EXPECT_EQ(await(session.sendInput("AT")), QStringLiteral("Нет соединения"));
  EXPECT_EQ(session.buffer().rowCount(), 0u);
  EXPECT_EQ(session.inputHistory(), QStringList{"AT"}) << "a line is recorded before it is sent";
}

TEST(SessionSend, AFailingWriteIsReturnedAndShownAsANotice) {
  ScriptedSession s;
  s.link->failWith = QStringLiteral("Порт не открыт");
  // The link's own text comes back unchanged to the caller, while the output shows it behind a
  // prefix.
  EXPECT_EQ(await(s.session.sendBytes("x")), QStringLiteral("Порт не открыт"));
  EXPECT_NE(s.session.exportText().find("--- Ошибка отправки: Порт не открыт"), std::string::npos)
      << s.session.exportText();
}

TEST(SessionSend, InputIsEncodedBySendSettingsAndEchoedOnARowOfItsOwn) {
  ScriptedSession s;
  // In text mode "AT#0D" gives one CR from the escape and then the default CR LF, hence two CRs.
  // In hex mode spaces and dashes only separate, letter case is ignored and no line ending is
  // added, so "7E ff-01" is exactly three bytes.
  SendSettings hex;
  hex.mode = SendMode::hex;
  struct Case {
    const char* name;
    SendSettings settings;
    QString input;
    std::optional<QString> error;
    QByteArray written;
    bool remembered;
  } cases[] = {
      {"text with escapes and CRLF", SendSettings{}, "AT#0D", std::nullopt, "AT\r\r\n", true},
      {"hex", hex, "7E ff-01", std::nullopt, "\x7E\xFF\x01", true},
      {"blank hex sends nothing", hex, "   ", std::nullopt, "", false},
      {"bad hex", hex, "7G", QStringLiteral("Недопустимый символ \"G\" в HEX-строке"), "", false},
      {"odd hex", hex, "7EF", QStringLiteral("Нечётное число HEX-цифр (3)"), "", false},
  };
  // The cases share one session, so the written bytes are cleared and the history is compared with
  // its size before. That works only while the inputs differ, since a repeated line moves within
  // the history instead of making it longer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.session.setSendSettings(c.settings);
    s.link->written.clear();
    const qsizetype historyBefore = s.session.inputHistory().size();
    EXPECT_EQ(await(s.session.sendInput(c.input)), c.error);
    EXPECT_EQ(s.link->written, c.written);
    EXPECT_EQ(s.session.inputHistory().size() > historyBefore, c.remembered);
  }
  // Each send began a row of its own.
  const std::string out = s.session.exportText();
  EXPECT_NE(out.find(">> AT"), std::string::npos) << out;
}

TEST(SessionSend, SendWithoutEchoLeavesTheOutputAlone) {
  ScriptedSession s;
  const auto rowsBefore = s.session.buffer().rowCount();
  EXPECT_FALSE(await(s.session.sendBytes("quiet", false)).has_value());
  EXPECT_EQ(s.link->written, "quiet");
  EXPECT_EQ(s.session.buffer().rowCount(), rowsBefore);
  // Without echo the sent bytes are not counted either, although the link did write all five.
  EXPECT_EQ(s.session.buffer().txBytes(), 0u);
}

TEST(SessionSend, QuickCommands) {
  ScriptedSession s;
  Macro crlf = macro("1", "Пинг", "PING");
  crlf.appendCr = true;
  crlf.appendLf = true;
  SendSettings noEscapes;
  noEscapes.expandEscapes = false;  // quick commands expand escapes whatever the session says
  s.session.setSendSettings(noEscapes);

  EXPECT_FALSE(await(s.session.sendMacro(crlf)).has_value());
  EXPECT_EQ(s.link->written, "PING\r\n");
  s.link->written.clear();
  // Sends "#41\x42", both escape forms in one payload, which become "A" and "B". Nothing follows
  // them: a quick command takes its line ending from its own flags, not from the session's send
  // settings.
  EXPECT_FALSE(await(s.session.sendMacro(macro("2", "esc", "#41\\x42"))).has_value());
  EXPECT_EQ(s.link->written, "AB");
  EXPECT_EQ(await(s.session.sendMacro(macro("3", "Пусто", ""))), QStringLiteral("Команда «Пусто» пуста"));
  EXPECT_EQ(await(s.session.sendMacro(macro("4", "hex", "zz", SendMode::hex))),
            QStringLiteral("Недопустимый символ \"z\" в HEX-строке"));
  EXPECT_TRUE(s.session.inputHistory().isEmpty()) << "quick commands are not typed lines";
}

// ---- input history ----

TEST(SessionHistory, SteppingThroughThreeLines) {
  ScriptedSession s;
  for (const char* line : {"A", "B", "C"}) await(s.session.sendInput(line));
  using Step = std::pair<int, std::optional<QString>>;
  // The cursor starts past the newest line. Stepping back stops at the oldest, so the fourth step
  // repeats "A". Stepping forward past "C" gives no value, and one more step forward begins again
  // at the oldest line.
  const std::vector<Step> steps = {{-1, "C"}, {-1, "B"}, {-1, "A"}, {-1, "A"},
                                   {+1, "B"}, {+1, "C"}, {+1, std::nullopt}, {+1, "A"}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(s.session.historyStep(steps[i].first), steps[i].second) << "step " << i;
  }
  // Puts the cursor back past the newest line, so the next step back finds "C" wherever stepping
  // had left off.
  s.session.resetHistoryCursor();
  EXPECT_EQ(s.session.historyStep(-1), QStringLiteral("C"));
}

TEST(SessionHistory, HoldsTwoHundredDistinctLinesNewestLast) {
  ScriptedSession s;
  // Sends "0" to "200". With room for 200 lines the last one drops "0", leaving "1" as the oldest.
  for (int i = 0; i < 201; ++i) await(s.session.sendInput(QString::number(i)));
  ASSERT_EQ(s.session.inputHistory().size(), 200);
  EXPECT_EQ(s.session.inputHistory().first(), "1") << "the 201st line pushed the oldest out";

  await(s.session.sendInput("5"));
  EXPECT_EQ(s.session.inputHistory().size(), 200);
  EXPECT_EQ(s.session.inputHistory().last(), "5") << "a repeated line moves to the newest place";
  EXPECT_EQ(s.session.inputHistory().count("5"), 1);

  await(s.session.sendInput("   "));
  EXPECT_EQ(s.session.inputHistory().last(), "5") << "blank lines are not recorded";
}

TEST(SessionHistory, EmptyHistoryYieldsNothing) {
  SessionController session(SerialConfig{}, "s", "t");
  EXPECT_EQ(session.historyStep(-1), std::nullopt);
  EXPECT_EQ(session.historyStep(+1), std::nullopt);
}

// ---- quick-command list ----

TEST(SessionMacros, ListOperationsReplaceTheListAndNotify) {
  // The options go by position: auto-connect, display, macros, send settings.
  SessionController session(SerialConfig{}, "s", "t",
                            SessionOptions{false, {}, {macro("a", "A", "1"), macro("b", "B", "2")}, {}});
  int notifications = 0;
  QObject::connect(&session, &SessionController::changed, [&] { ++notifications; });

  session.addMacro(macro("c", "C", "3"));
  EXPECT_EQ(macroIds(session), (std::vector<std::string>{"a", "b", "c"}));
  session.replaceMacro(macro("b", "B2", "22"));
  // The replacement keeps the old one's place in the list.
  EXPECT_EQ(session.macros()[1].name, "B2");
  EXPECT_EQ(notifications, 2);
  session.replaceMacro(macro("zz", "?", "?"));
  EXPECT_EQ(notifications, 2) << "replacing an unknown id changes nothing";
  // The second index is where the item ends up once it has been taken out: moving 0 to 2 turns a,
  // b, c into b, c, a. Reading it as "insert before index 2" would give b, a, c.
  session.reorderMacros(0, 2);
  EXPECT_EQ(macroIds(session), (std::vector<std::string>{"b", "c", "a"}));
  session.reorderMacros(2, 0);
  EXPECT_EQ(macroIds(session), (std::vector<std::string>{"a", "b", "c"}));
  // Adding does not look for an id already present, so the list now holds "a" twice, which the
  // removal below needs.
  session.addMacro(macro("a", "A again", "x"));
  session.removeMacro("a");
  EXPECT_EQ(macroIds(session), (std::vector<std::string>{"b", "c"})) << "every macro with the id goes";
  const int before = notifications;
  session.removeMacro("nothing");
  // Unlike replacing, removing an unknown id still notifies, so listeners must not take a
  // notification as proof that the list changed.
  EXPECT_EQ(notifications, before + 1);
}

// ---- capture, frame ids, serial lines ----

TEST(SessionCapture, CapturedBytesBypassTheOutputAndTwoNoticesMarkTheGap) {
  LoopbackPeer peer;
  SessionController session(test::tcpClient(peer.port()), "s", "t");
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::connected; }));
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));
  QTcpSocket* device = peer.clients()[0];

  device->write("before\n");
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == 7; }));
  QByteArray captured;
  session.beginCapture([&](const QByteArray& chunk) { captured += chunk; });
  device->write("hidden");
  // Waiting for the handler to have the bytes proves that they arrived, so the unchanged count
  // below means they were diverted, not merely late.
  ASSERT_TRUE(waitUntil([&] { return captured == "hidden"; }));
  EXPECT_EQ(session.buffer().rxBytes(), 7u);
  session.endCapture();
  device->write("after\n");
  // 7 bytes of "before" plus 6 of "after", each with its line feed. Had the 6 captured bytes been
  // counted, the total would be 19.
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == 13; }));

  const std::string out = session.exportText();
  const auto frozen = out.find("--- Вывод заморожен: идёт замер скорости");
  const auto resumed = out.find("--- Вывод возобновлён");
  // Checked first because npos is the largest value: with a missing notice the order comparison
  // below could hold by accident.
  ASSERT_NE(frozen, std::string::npos) << out;
  ASSERT_NE(resumed, std::string::npos) << out;
  EXPECT_LT(out.find("before"), frozen);
  EXPECT_LT(resumed, out.find("after"));
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  await(session.closeLink());
}

TEST(SessionMisc, FrameIdsCountFromOnePerSession) {
  SessionController a(SerialConfig{}, "a", "a");
  SessionController b(SerialConfig{}, "b", "b");
  EXPECT_EQ(a.nextFrameId(), 1u);
  EXPECT_EQ(a.nextFrameId(), 2u);
  // Asking the second session in between shows that each object has its own counter; a shared one
  // would return 3 here.
  EXPECT_EQ(b.nextFrameId(), 1u);
  EXPECT_EQ(a.nextFrameId(), 3u);
}

TEST(SessionMisc, SerialLinesAreStoredWhileDownAndSetOnTheLiveLink) {
  SessionController down(SerialConfig{}, "s", "t");
  int notifications = 0;
  QObject::connect(&down, &SessionController::changed, [&] { ++notifications; });
  // With no link the change goes only into the stored settings, to be used by the next connect,
  // and listeners are told once.
  down.setRts(false);
  ASSERT_NE(down.connection().as<SerialConfig>(), nullptr);
  EXPECT_FALSE(down.connection().as<SerialConfig>()->rts);
  EXPECT_TRUE(down.connection().as<SerialConfig>()->dtr);
  EXPECT_EQ(notifications, 1);

  ScriptedSession s;
  s.session.setRts(false);
  // On an open link both places must change: the live line now, and the stored settings so that a
  // reconnect does not bring the old level back.
  EXPECT_EQ(s.link->rts, false);
  EXPECT_FALSE(s.session.connection().as<SerialConfig>()->rts);
}

// ---- the link ----

TEST(SessionLink, AnUnavailableLinkKindIsAnErrorWithANotice) {
  SessionController session(SerialConfig{}, "s", "t");
  // A null transport is the factory's way to say that it cannot serve this kind of connection. The
  // session turns it into the error state instead of using the pointer.
  session.setTransportFactory([](const ConnectionConfig&) { return nullptr; });
  await(session.openLink());
  EXPECT_EQ(session.linkStatus().state, LinkState::error);
  const QString text = QStringLiteral("Тип подключения «COM-порт» пока недоступен");
  EXPECT_EQ(session.linkStatus().message, text);
  EXPECT_NE(session.exportText().find("--- " + text.toStdString()), std::string::npos);
  EXPECT_EQ(await(session.sendBytes("x")), QStringLiteral("Нет соединения"));
}

TEST(SessionLink, TwoQuickConnectsMakeOneTransport) {
  LoopbackPeer peer;
  SessionController session(test::tcpClient(peer.port()), "s", "t");
  int made = 0;
  // Wraps the real factory, so the transports are counted while the connection itself behaves as
  // usual.
  session.setTransportFactory([&](const ConnectionConfig& config) {
    ++made;
    return createTransport(config);
  });
  {
    // A QCoro task runs as soon as it is created, up to its first suspension. Both calls are
    // therefore under way before either is awaited, which is the overlap being tested.
    QCoro::Task<> first = session.openLink();
    QCoro::Task<> second = session.openLink();
    await(std::move(first));
    await(std::move(second));
  }
  ASSERT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::connected; }));
  EXPECT_EQ(made, 1);
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));

  // Again while the first link is being replaced after a drop.
  peer.clients()[0]->abort();
  // The next connect may make a new transport only after the session has noticed the drop, so the
  // test waits until the state no longer allows closing.
  ASSERT_TRUE(waitUntil([&] { return !canClose(session.linkStatus().state); }));
  {
    QCoro::Task<> first = session.openLink();
    QCoro::Task<> second = session.openLink();
    await(std::move(first));
    await(std::move(second));
  }
  ASSERT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::connected; }));
  EXPECT_EQ(made, 2);
  // The peer keeps the dropped client in its list, so the new one is the second, at index 1.
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 2; }));
  // One live socket: a write from the newest client arrives, the output shows one stream.
  peer.clients()[1]->write("only\n");
  ASSERT_TRUE(waitUntil([&] { return session.buffer().rxBytes() == 5; }));
  await(session.closeLink());
  EXPECT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::idle; }));
}

TEST(SessionLink, ToggleConnectsAnewAfterARefusalAndDisconnectsWhileConnected) {
  quint16 closedPort = 0;
  {
    LoopbackPeer gone;
    // Leaving the scope frees the port, so a number that was valid a moment ago has no listener
    // and the connect is refused.
    closedPort = gone.port();
  }
  SessionController refused(test::tcpClient(closedPort), "s", "t");
  await(refused.toggleConnection());
  ASSERT_TRUE(waitUntil([&] { return refused.linkStatus().state == LinkState::error; }));
  EXPECT_NE(refused.exportText().find("--- Не удалось подключиться: "), std::string::npos);

  LoopbackPeer peer;
  // The same session is used again from its error state, so the next toggle must pick up the new
  // settings and not the refused port.
  refused.updateConnection(test::tcpClient(peer.port()));
  await(refused.toggleConnection());  // error: connect anew
  ASSERT_TRUE(waitUntil([&] { return refused.linkStatus().state == LinkState::connected; }));
  await(refused.toggleConnection());  // connected: disconnect
  ASSERT_TRUE(waitUntil([&] { return refused.linkStatus().state == LinkState::idle; }));
  EXPECT_TRUE(waitUntil([&] { return !refused.tickerRunning(); }));
}

TEST(SessionLink, AListenerCanSendOnlyWithAClientAndNamesItsPeers) {
  // Port 0 lets the system choose a free one, so the real number has to be read from the notice
  // further down.
  SessionController session(test::tcpServer(0), "s", "t");
  await(session.openLink());
  ASSERT_TRUE(waitUntil([&] { return session.linkStatus().state == LinkState::listening; }));
  EXPECT_FALSE(session.canSend());
  EXPECT_TRUE(session.peers().isEmpty());
  // Not the text for a missing link: the listener is up, but there is nobody to send to.
  EXPECT_EQ(await(session.sendBytes("x")), QStringLiteral("Нет подключённых клиентов"));
  EXPECT_NE(session.exportText().find("--- Ошибка отправки: Нет подключённых клиентов"),
            std::string::npos);

  // The bound port is in the "Слушаю" notice.
  const std::string out = session.exportText();
  const auto at = out.find("Слушаю 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  // stoi stops at the first character that is not a digit, so the rest of the export after the
  // port does no harm. The prefix length is taken from the string itself because its Cyrillic
  // letters take more than one byte each.
  const quint16 port = static_cast<quint16>(std::stoi(out.substr(at + std::string("Слушаю 127.0.0.1:").size())));
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(waitUntil([&] { return session.canSend(); }));
  EXPECT_EQ(session.peers().size(), 1);
  EXPECT_FALSE(await(session.sendBytes("hi")).has_value());
  ASSERT_TRUE(waitUntil([&] { return client.bytesAvailable() == 2; }));
  await(session.closeLink());
}

TEST(SessionLink, DisposeEndsTheLinkWithoutWaiting) {
  LoopbackPeer peer;
  // Held by pointer so that the test can destroy the session while the peer and the event loop go
  // on.
  auto session = std::make_unique<SessionController>(test::tcpClient(peer.port()), "s", "t");
  await(session->openLink());
  ASSERT_TRUE(waitUntil([&] { return peer.clients().size() == 1; }));
  QTcpSocket* device = peer.clients()[0];
  int notifications = 0;
  QObject::connect(session.get(), &SessionController::changed, [&] { ++notifications; });
  session->dispose();
  EXPECT_FALSE(session->tickerRunning());
  session.reset();
  EXPECT_TRUE(waitUntil([&] { return device->state() == QAbstractSocket::UnconnectedState; }))
      << "the peer sees the connection end";
  // Checked after the event loop has run, so it also covers notifications that a closing link
  // might have delivered late.
  EXPECT_EQ(notifications, 0);
}

// ---- stored form ----

TEST(SessionStoredForm, JsonAndBookEntryRoundTrip) {
  // Values other than the defaults are chosen on purpose: a field lost on the way would come back
  // as its default and fail the comparison.
  DisplaySettings display;
  display.viewMode = ViewMode::hex;
  SendSettings send;
  send.mode = SendMode::hex;
  SessionController session(test::tcpClient(7000), "id-1", "Котёл",
                            SessionOptions{true, display, {macro("m", "M", "01", SendMode::hex)}, send});

  const Json json = session.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Compared as a sequence, so the order of the keys is fixed along with their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "connection", "display", "send", "macros",
                                            "autoConnect"}));
  const auto back = SessionController::fromJson(json);
  EXPECT_EQ(back->toJson(), json);
  EXPECT_TRUE(back->autoConnect());

  const BookEntry entry = session.toBookEntry("book-1");
  EXPECT_EQ(entry.id, "book-1");
  EXPECT_EQ(entry.name, "Котёл");
  EXPECT_EQ(entry.note, "");
  EXPECT_EQ(entry.connection, session.connection());
  // The id comes from the caller, and auto-connect is off although the source session had it on: a
  // book entry does not carry that choice.
  const auto fromBook = SessionController::fromBookEntry(entry, "id-2");
  EXPECT_EQ(fromBook->id(), "id-2");
  EXPECT_EQ(fromBook->title(), "Котёл");
  EXPECT_FALSE(fromBook->autoConnect());
  EXPECT_EQ(fromBook->display(), display);
  EXPECT_EQ(fromBook->sendSettings(), send);
  EXPECT_EQ(fromBook->macros(), session.macros());
}

TEST(SessionStoredForm, EmptyObjectReadsTheDefaults) {
  const auto session = SessionController::fromJson(Json::object());
  EXPECT_EQ(session->title(), "Сессия");
  ASSERT_NE(session->connection().as<SerialConfig>(), nullptr);
  EXPECT_EQ(*session->connection().as<SerialConfig>(), SerialConfig{});
  EXPECT_EQ(session->display(), DisplaySettings{});
  EXPECT_EQ(session->sendSettings(), SendSettings{});
  EXPECT_TRUE(session->macros().empty());
  EXPECT_FALSE(session->autoConnect());
  // Only a missing key falls back to its default; a key that is present with the wrong type is an
  // error.
  EXPECT_THROW(SessionController::fromJson(Json{{"title", 5}}), FormatError);
}

TEST(SessionSettings, DisplayChangeRebuildsAndNotifiesOnlyWhenDifferent) {
  ScriptedSession s;
  s.link->emitData(QByteArray("\x41\x42", 2));
  ASSERT_TRUE(waitUntil([&] { return s.session.buffer().rxBytes() == 2; }));
  int displayChanges = 0;
  QObject::connect(&s.session, &SessionController::displayChanged, [&] { ++displayChanges; });
  DisplaySettings hex = s.session.display();
  hex.viewMode = ViewMode::hex;
  s.session.setDisplay(hex);
  // The second call passes equal settings, so it must neither rebuild the output nor emit the
  // signal.
  s.session.setDisplay(hex);
  EXPECT_EQ(displayChanges, 1);
  // The two bytes came in while text was shown, so their hex row can only be made from the stored
  // bytes, not from the rows already drawn.
  EXPECT_NE(s.session.exportText().find("< 00000000  41 42"), std::string::npos) << s.session.exportText();
  EXPECT_EQ(s.session.codec(), ByteCodec::utf8);
}

}  // namespace
}  // namespace quorl
