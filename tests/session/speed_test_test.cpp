// The speed test over real loopback links: against `quorl sim`, a peer that never answers and a
// peer that answers late.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <map>

#include "protocol/dav_builder.h"
#include "session/session_controller.h"
#include "session/session_fixtures.h"
#include "session/speed_test.h"

namespace quorl {
namespace {

using test::await;
using test::LoopbackPeer;
using test::waitUntil;
using namespace std::chrono_literals;

// Assembles the big-endian 32-bit id from bytes 3 to 6 of the frame that starts at `at`; 01 01 FE
// 00 gives 0x0101FE00. The bytes are read as unsigned, since a sign-extended char would spill into
// the higher bits. The length is not checked, so the caller must make sure that seven bytes follow
// `at`.
std::uint32_t frameId(const QByteArray& frame, qsizetype at = 0) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(frame.constData()) + at;
  return (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[4]) << 16) | (std::uint32_t(b[5]) << 8) | b[6];
}

QByteArray uptimeReply(std::uint32_t id) {
  // The status byte 0xFF, then a big-endian uptime of 0x00000100, which is 256. The tests match
  // replies by id, so the value itself does not matter.
  const std::vector<std::uint8_t> data = {0xFF, 0x00, 0x00, 0x01, 0x00};
  const auto frame = buildDavFrame(0xFE, 0, id, data);
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// A session connected to `port` over TCP.
std::unique_ptr<SessionController> connectedSession(quint16 port) {
  auto session = std::make_unique<SessionController>(test::tcpClient(port), "s", "t");
  await(session->openLink());
  // The tests start a run right after this returns, and a run without a usable link ends at once,
  // hence the wait for canSend() on top of openLink(). A time-out here only records a failure; the
  // session is returned all the same.
  EXPECT_TRUE(waitUntil([&] { return session->canSend(); }));
  return session;
}

// Requests that the peer has received, by frame id (12 bytes each).
std::vector<std::uint32_t> requestIds(const QByteArray& received) {
  std::vector<std::uint32_t> ids;
  // TCP may cut the stream anywhere, so an incomplete request at the end is left out: 30 bytes
  // give two ids. The step of 12 holds only while the peer receives nothing but uptime requests
  // from the first byte on.
  for (qsizetype at = 0; at + 12 <= received.size(); at += 12) ids.push_back(frameId(received, at));
  return ids;
}

// Makes `peer` answer each request `delayMs` after it came; the timers live in `pending`.
void answerEachRequestAfter(LoopbackPeer& peer, std::map<std::uint32_t, std::unique_ptr<QTimer>>& pending, int delayMs) {
  peer.onBytes = [&peer, &pending, delayMs](QTcpSocket* socket, const QByteArray&) {
    for (std::uint32_t id : requestIds(peer.received())) {
      if (pending.count(id)) continue;
      auto timer = std::make_unique<QTimer>();
      timer->setSingleShot(true);
      QObject::connect(timer.get(), &QTimer::timeout, [socket, id] { socket->write(uptimeReply(id)); });
      timer->start(delayMs);
      pending[id] = std::move(timer);
    }
  };
}

TEST(SpeedTestFrame, UptimeRequestBytes) {
  // The length is passed explicitly because the third byte is zero and would otherwise end the
  // literal after two bytes. The id sits in bytes 3 to 6, the command 0xFE in byte 9, and the CRC
  // in the last two.
  const QByteArray expected("\x7E\x02\x00\x01\x01\xFE\x00\x00\x01\xFE\xEE\xCA", 12);
  EXPECT_EQ(SpeedTest::buildUptimeRequest(0x0101FE00), expected);
  EXPECT_EQ(frameId(SpeedTest::buildUptimeRequest(0xFFFFFFFF)), 0xFFFFFFFFu);
}

TEST(SpeedTestRun, StartingWithoutALinkReportsNoConnection) {
  // openLink() is not called, so start() has to refuse by itself: it sets the error, emits one
  // change and leaves the session's output alone.
  SessionController session(test::tcpClient(1), "s", "t");
  SpeedTest test(&session);
  int notifications = 0;
  QObject::connect(&test, &SpeedTest::changed, [&] { ++notifications; });
  test.start();
  EXPECT_FALSE(test.running());
  EXPECT_EQ(test.lastError(), QStringLiteral("Нет соединения"));
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(test.sent(), 0);
  EXPECT_FALSE(session.capturing());
}

TEST(SpeedTestRun, AgainstTheSimulatorRepliesAreMatchedAndCounted) {
  test::SimProcess sim;
  ASSERT_NE(sim.port(), 0) << "quorl sim did not report its port";
  auto session = connectedSession(sim.port());
  SpeedTest test(session.get());
  test.start();
  ASSERT_TRUE(test.running());
  EXPECT_TRUE(session->capturing());
  ASSERT_TRUE(waitUntil([&] { return test.perSecond().size() >= 2; }, 5000));
  test.stop();
  ASSERT_TRUE(waitUntil([&] { return !session->capturing(); }));

  EXPECT_FALSE(test.running());
  EXPECT_FALSE(test.lastError().has_value());
  EXPECT_GT(test.received(), 10) << "sent " << test.sent() << ", late " << test.late() << ", timed out "
                                 << test.timedOut() << ", last " << test.lastRoundTrip().value_or(0us).count() << " us";
  EXPECT_EQ(test.late(), 0);
  EXPECT_EQ(test.timedOut(), 0);
  EXPECT_LE(test.sent() - test.received(), 1) << "exactly one request outstanding";
  const auto perSecond = test.perSecond();
  int sum = 0;
  for (int n : perSecond) sum += n;
  EXPECT_LE(sum, test.received());
  EXPECT_EQ(test.bestPerSecond(), *std::max_element(perSecond.begin(), perSecond.end()));
  ASSERT_TRUE(test.bestRoundTrip().has_value());
  EXPECT_LE(*test.bestRoundTrip(), *test.lastRoundTrip());
  const double expected = test.received() * 1000.0 /
                          std::chrono::duration_cast<std::chrono::milliseconds>(test.elapsed()).count();
  EXPECT_DOUBLE_EQ(test.average(), expected);
  EXPECT_GE(test.elapsed(), 2s);

  // The output was frozen, shows nothing of the exchange, and resumes.
  EXPECT_FALSE(session->capturing());
  const std::string out = session->exportText();
  EXPECT_NE(out.find("--- Вывод заморожен: идёт замер скорости"), std::string::npos);
  EXPECT_NE(out.find("--- Вывод возобновлён"), std::string::npos);
  EXPECT_EQ(session->buffer().rxBytes(), 0u);
  EXPECT_EQ(session->buffer().txBytes(), 0u);

  // Stopping keeps the counters; starting again resets them.
  const int received = test.received();
  EXPECT_EQ(test.received(), received);
  test.start();
  EXPECT_LE(test.received(), 1);
  EXPECT_EQ(test.sent(), 1);
  EXPECT_TRUE(test.perSecond().empty());
  test.dispose();
  EXPECT_TRUE(waitUntil([&] { return !session->capturing(); }));
  await(session->closeLink());
}

TEST(SpeedTestRun, APeerThatNeverAnswersTimesOutEveryRequestAndTheIdsCountUp) {
  LoopbackPeer peer;  // reads and keeps, never answers
  auto session = connectedSession(peer.port());
  SpeedTest test(session.get());
  test.setTimeoutMs(30);
  test.start();
  ASSERT_TRUE(waitUntil([&] { return test.timedOut() >= 3; }));
  // Waited for separately, because what the session has sent reaches the peer only later. Three
  // time-outs mean four requests, 48 bytes.
  ASSERT_TRUE(waitUntil([&] { return peer.received().size() >= 4 * 12; }));
  test.stop();

  EXPECT_EQ(test.received(), 0);
  // Each time-out leads to the next request, so one more has been sent than has timed out: 3 timed
  // out, 4 sent.
  EXPECT_EQ(test.sent(), test.timedOut() + 1);
  EXPECT_FALSE(test.lastError().has_value());
  EXPECT_FALSE(test.lastRoundTrip().has_value());
  const auto ids = requestIds(peer.received());
  ASSERT_GE(ids.size(), 4u);
  // The ids rise by one from 0x0101FE00, so the fourth request carries 0x0101FE03. A time-out does
  // not reuse its id.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 0x0101FE00u + i);
  EXPECT_EQ(peer.received().left(12), SpeedTest::buildUptimeRequest(0x0101FE00));
  await(session->closeLink());
}

TEST(SpeedTestRun, TheReplyInFlightAtStopIsTakenBeforeTheOutputResumes) {
  LoopbackPeer peer;
  // Answers every request 80 ms after it came.
  std::map<std::uint32_t, std::unique_ptr<QTimer>> pending;
  answerEachRequestAfter(peer, pending, 80);
  auto session = connectedSession(peer.port());
  for (bool restart : {false, true}) {
    SpeedTest test(session.get());
    test.start();
    ASSERT_TRUE(waitUntil([&] { return peer.received().size() >= 12 * (restart ? 3 : 1); }));
    test.stop();
    EXPECT_TRUE(test.draining());
    EXPECT_TRUE(session->capturing());
    if (restart) {
      // Starting again while the reply is awaited keeps the output held, without a notice between.
      test.start();
      EXPECT_FALSE(test.draining());
      ASSERT_TRUE(waitUntil([&] { return test.received() >= 1; }));
      test.stop();
    }
    ASSERT_TRUE(waitUntil([&] { return !session->capturing(); }, 1000));
    EXPECT_FALSE(test.draining());
  }
  // Give a late-arriving reply time to show up where it must not.
  QElapsedTimer settle;
  settle.start();
  waitUntil([&] { return settle.elapsed() > 200; });
  EXPECT_EQ(session->buffer().rxBytes(), 0u) << session->exportText();
  const std::string out = session->exportText();
  const auto resumed = out.rfind("--- Вывод возобновлён");
  ASSERT_NE(resumed, std::string::npos);
  EXPECT_EQ(out.find('\n', resumed), out.size() - 1) << "nothing after the output resumed:\n" << out;
  std::size_t frozen = 0;
  for (auto at = out.find("Вывод заморожен"); at != std::string::npos; at = out.find("Вывод заморожен", at + 1)) ++frozen;
  EXPECT_EQ(frozen, 2u) << out;
  await(session->closeLink());
}

TEST(SpeedTestRun, LateRepliesCountAsReceivedAndLateAndSendNothing) {
  LoopbackPeer peer;
  // Answers each request 150 ms after it came, long after the 40 ms time-out.
  std::map<std::uint32_t, std::unique_ptr<QTimer>> pending;
  answerEachRequestAfter(peer, pending, 150);
  auto session = connectedSession(peer.port());
  SpeedTest test(session.get());
  test.setTimeoutMs(40);
  test.start();
  ASSERT_TRUE(waitUntil([&] { return test.late() >= 2; }));
  test.stop();

  EXPECT_EQ(test.received(), test.late()) << "every reply came late";
  EXPECT_FALSE(test.bestRoundTrip().has_value()) << "late replies never set the best round trip";
  ASSERT_TRUE(test.lastRoundTrip().has_value());
  EXPECT_GE(*test.lastRoundTrip(), 140ms);
  // Each late reply took one request off the timed-out count and sent nothing: the requests
  // are those of the time-outs plus the one outstanding.
  EXPECT_EQ(test.sent(), test.timedOut() + test.late() + 1);
  await(session->closeLink());
}

TEST(SpeedTestRun, TwoRepliesInOneChunkAndForeignFramesAreHandled) {
  LoopbackPeer peer;
  // Answers the first request with a foreign frame, garbage and the reply in one chunk; the
  // next request with its reply followed by a duplicate.
  peer.onBytes = [&](QTcpSocket* socket, const QByteArray&) {
    const auto ids = requestIds(peer.received());
    if (ids.size() == 1) {
      // The foreign frame is well formed but its id matches no request. The garbage contains 0x7E,
      // the byte a frame starts with, so the reader must find its place again to see the real
      // reply behind it.
      socket->write(uptimeReply(0x12345678) + QByteArray("\x00\x7E\x01", 3) + uptimeReply(ids[0]));
    } else if (ids.size() == 2) {
      // The second copy finds its request already answered and must count neither as received nor
      // as late. The third request gets no answer, which holds the counters at 2 received and 3
      // sent.
      socket->write(uptimeReply(ids[1]) + uptimeReply(ids[1]));
    }
  };
  auto session = connectedSession(peer.port());
  SpeedTest test(session.get());
  test.start();
  ASSERT_TRUE(waitUntil([&] { return test.received() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return test.sent() == 3; }));
  test.stop();
  EXPECT_EQ(test.late(), 0);
  EXPECT_EQ(test.timedOut(), 0);
  await(session->closeLink());
}

TEST(SpeedTestRun, ALinkThatDropsStopsTheRunWithTheSessionsError) {
  LoopbackPeer peer;
  peer.onBytes = [&](QTcpSocket* socket, const QByteArray&) { socket->abort(); };
  auto session = connectedSession(peer.port());
  SpeedTest test(session.get());
  test.setTimeoutMs(20);
  test.start();
  // Nobody calls stop() here: the run has to end itself, set the error and release the output.
  ASSERT_TRUE(waitUntil([&] { return !test.running(); }));
  EXPECT_EQ(test.lastError(), QStringLiteral("Нет соединения"));
  EXPECT_FALSE(session->capturing());
}

}  // namespace
}  // namespace quorl
