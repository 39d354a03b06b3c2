// The common contract of every transport: queued, ordered delivery of the three streams,
// silence after disposal, and the link state helpers.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "link_recorder.h"
#include "transport/tcp_client_transport.h"

namespace quorl {
namespace {

using test::LinkRecorder;

// Checks how a transport hands events to its listeners, with TcpClientTransport standing for the
// base class. Setting a state or emitting data or a notice only queues an event, and the event
// loop later delivers it. The tests therefore publish first, call processEvents and then compare
// what LinkRecorder or a connected lambda collected. Only the dispose test opens a real link, to a
// server on the local host. The two link state tests need neither a loop nor a transport.
TEST(LinkStateTest, CanCloseOnlyWhileALinkIsLiveOrPending) {
  const std::pair<LinkState, bool> cases[] = {
      {LinkState::idle, false},        {LinkState::connecting, true},
      {LinkState::connected, true},    {LinkState::listening, true},
      {LinkState::reconnecting, true}, {LinkState::error, false},
  };
  for (const auto& [state, expected] : cases)
    EXPECT_EQ(canClose(state), expected) << linkStateName(state);
}

TEST(LinkStateTest, StatusAndModemSignalsCompareByValue) {
  EXPECT_EQ(LinkStatus{}, (LinkStatus{LinkState::idle, std::nullopt, 0}));
  EXPECT_NE((LinkStatus{LinkState::error, QStringLiteral("x"), 0}),
            (LinkStatus{LinkState::error, std::nullopt, 0}));
  const ModemSignals a{true, false, true, false};
  EXPECT_EQ(a, (ModemSignals{true, false, true, false}));
  EXPECT_NE(a, (ModemSignals{true, false, true, true}));  // only ri differs
}

TEST(BaseTransportTest, DeliversAfterThePublishingCallReturnsInOrder) {
  TcpClientTransport transport(TcpClientConfig{});
  LinkRecorder rec(transport);

  transport.setStatus(LinkState::connecting);
  transport.emitData("ab");
  transport.emitData("");  // never published
  transport.emitNotice(QStringLiteral("первое"));
  transport.setStatus(LinkState::connecting);  // unchanged state is published again
  transport.emitData("cd");
  // Checked before the loop runs: a signal raised directly by one of the calls above would already
  // be in the list.
  EXPECT_TRUE(rec.events.isEmpty()) << "delivered inside the publishing call";

  QCoreApplication::processEvents();
  // One list for the three streams shows that order holds between them too, not just within each.
  // Six calls give five entries, because the empty chunk is left out.
  EXPECT_EQ(rec.events, (QStringList{"status:connecting", "data:ab", "notice:первое",
                                     "status:connecting", "data:cd"}));
}

// A chunk carries the moment it was handed over, not the later moment of its delivery; a link
// that stamped it itself keeps its own time.
TEST(BaseTransportTest, ReceivedChunksCarryTheTimeTheyWereHandedOver) {
  TcpClientTransport transport(TcpClientConfig{});
  std::vector<std::pair<QByteArray, RowTime>> received;
  QObject::connect(&transport, &BaseTransport::data, &transport,
                   [&](const QByteArray& bytes, RowTime arrived) { received.emplace_back(bytes, arrived); });
  // `before` and `after` bracket the first call, so its stamp has to fall between them. Delivery
  // comes at least 40 ms past `after`, which is how a stamp taken too late would show.
  const RowTime before = rowTimeNow();
  transport.emitData("now");
  const RowTime after = rowTimeNow();
  const RowTime earlier = before - std::chrono::seconds(5);
  transport.emitData("stamped", earlier);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the loop is busy elsewhere
  QCoreApplication::processEvents();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].first, "now");
  EXPECT_GE(received[0].second, before);
  EXPECT_LE(received[0].second, after) << "stamped at the delivery, 40 ms late";
  EXPECT_EQ(received[1].second, earlier);
}

TEST(BaseTransportTest, ListenerConnectedLaterMissesNothingQueuedAfterIt) {
  TcpClientTransport transport(TcpClientConfig{});
  transport.emitNotice(QStringLiteral("до"));
  // The first notice is delivered here, while no recorder is connected, so only the second one can
  // reach `rec`.
  QCoreApplication::processEvents();
  LinkRecorder rec(transport);
  transport.emitNotice(QStringLiteral("после"));
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.notices, QStringList{QStringLiteral("после")});
}

TEST(BaseTransportTest, DisposeClosesOncePublishesItsCloseThenNothing) {
  QTcpServer peer;
  // Port 0 lets the system pick a free port, which is then read back into the config.
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
  TcpClientConfig config;
  config.port = peer.serverPort();
  // Reconnecting is on so that the retryPending check at the end means something: closing by
  // dispose must not leave a retry waiting.
  config.autoReconnect = true;
  TcpClientTransport transport(config);
  LinkRecorder rec(transport);
  test::runToEnd(transport.open());
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 1));

  test::runToEnd(transport.dispose());
  EXPECT_TRUE(transport.disposed());
  transport.setStatus(LinkState::error, QStringLiteral("поздно"));
  transport.emitData("late");
  transport.emitNotice(QStringLiteral("поздно"));
  // Called before the queue is drained, so a second closing notice would be counted below.
  test::runToEnd(transport.dispose());  // a second dispose does nothing
  QCoreApplication::processEvents();

  EXPECT_EQ(rec.notices.last(), QStringLiteral("Соединение закрыто"));
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Соединение закрыто")), 1);
  // Still idle, so the error set after dispose was dropped and did not replace the closing state.
  EXPECT_EQ(rec.lastStatus()->state, LinkState::idle);
  EXPECT_EQ(rec.data, QByteArray());
  EXPECT_FALSE(transport.retryPending());
}

}  // namespace
}  // namespace quorl
