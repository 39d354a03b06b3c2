// The TCP client over real loopback sockets: refusals with and without retry, the connected
// notice, peer close versus reset, closing at every stage, sending without a link.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link_recorder.h"
#include "transport/tcp_client_transport.h"

namespace quorl {
namespace {

using test::LinkRecorder;
using test::runSend;
using test::runToEnd;

// Retries are off unless asked for, so a failed attempt then ends in error. The delay is filled in
// on each call, so the 3.0 s that DefaultRetryWaitsThreeSeconds checks comes from this default
// argument, not from TcpClientConfig.
TcpClientConfig clientTo(quint16 port, bool autoReconnect = false, int delayMs = 3000) {
  TcpClientConfig config;
  config.host = "127.0.0.1";
  config.port = port;
  config.autoReconnect = autoReconnect;
  config.reconnectDelayMs = delayMs;
  return config;
}

// A listener that keeps the sockets it accepts.
struct Peer {
  QTcpServer server;
  // The server is the Qt parent of these sockets and deletes them, so the pointers are borrowed
  // and must not be used after the Peer is gone. A closed socket stays in the list, which lets
  // tests count connections by its size.
  std::vector<QTcpSocket*> accepted;
  Peer() {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // One newConnection signal may stand for several queued connections, so the handler drains the
    // queue instead of taking a single socket.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (server.hasPendingConnections()) accepted.push_back(server.nextPendingConnection());
    });
  }
  quint16 port() const { return server.serverPort(); }
  // Runs the event loop until something has been accepted and returns the newest socket, or null
  // at the deadline. With an earlier connection already in the list it returns at once, so on a
  // reused Peer the new connection has to be accepted before the call.
  QTcpSocket* waitForClient() {
    const bool arrived = QTest::qWaitFor([&] { return !accepted.empty(); }, test::kWaitMs);
    return arrived ? accepted.back() : nullptr;
  }
};

TEST(TcpClientTransportTest, RetryMessageHasOneDecimalWithAPoint) {
  // The delay in milliseconds is shown in seconds: 1500 gives 1.5, and whole seconds keep their
  // zero, so 3000 gives 3.0.
  const std::pair<int, const char*> cases[] = {
      {3000, "через 3.0 с"}, {1500, "через 1.5 с"}, {200, "через 0.2 с"}, {10000, "через 10.0 с"}};
  for (const auto& [ms, text] : cases)
    EXPECT_EQ(TcpClientTransport::_retryMessage(ms), QString::fromUtf8(text)) << ms;
}

TEST(TcpClientTransportTest, RefusedWithoutRetryEndsInErrorAtOnce) {
  TcpClientTransport transport(clientTo(test::refusedPort()));
  LinkRecorder rec(transport);
  QElapsedTimer clock;
  clock.start();
  runToEnd(transport.open());
  ASSERT_TRUE(rec.waitForState(LinkState::error));
  EXPECT_LT(clock.elapsed(), 2000) << "a refusal must not wait out the connect time-out";
  // Gives late statuses or notices a chance to reach the recorder, since the checks below compare
  // the complete lists.
  QCoreApplication::processEvents();

  ASSERT_EQ(rec.states(), (std::vector{LinkState::connecting, LinkState::error}));
  // The message is optional. Falling back to an empty string turns a missing one into a plain
  // failure of the next check, and the same text must then reappear at the end of the notice.
  const QString description = rec.statuses.back().message.value_or(QString());
  EXPECT_FALSE(description.isEmpty());
  EXPECT_EQ(rec.notices, QStringList{QStringLiteral("Не удалось подключиться: ") + description});
  EXPECT_FALSE(transport.retryPending());
}

TEST(TcpClientTransportTest, RefusedWithRetryTriesAgainAtTheFixedDelay) {
  TcpClientTransport transport(clientTo(test::refusedPort(), true, 200));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  // The third connecting is the seventh status, after two full rounds of connecting, error and
  // reconnecting.
  ASSERT_TRUE(rec.waitForStateCount(LinkState::connecting, 3));
  runToEnd(transport.close());
  QCoreApplication::processEvents();

  const std::vector expectedCycle{LinkState::connecting, LinkState::error, LinkState::reconnecting};
  const auto states = rec.states();
  ASSERT_GE(states.size(), 7u);
  // Only the first six statuses, two whole rounds, are compared in order. What comes between them
  // and the final idle depends on how far the third attempt got before close().
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(states[i], expectedCycle[i % 3]) << i;
  EXPECT_EQ(rec.statuses[2].message, QStringLiteral("через 0.2 с"));
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Не удалось подключиться: ")),
            rec.noticeCount(QString()));  // one notice per attempt, nothing else
  EXPECT_EQ(states.back(), LinkState::idle);
  EXPECT_FALSE(transport.retryPending());
}

TEST(TcpClientTransportTest, DefaultRetryWaitsThreeSeconds) {
  TcpClientTransport transport(clientTo(test::refusedPort(), true));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  ASSERT_TRUE(rec.waitForState(LinkState::reconnecting));
  // The clock starts only after the wait has noticed the reconnecting status, slightly later than
  // it was published. The lower bound of 2800 ms instead of 3000 allows for that lag.
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(rec.statuses.back().message, QStringLiteral("через 3.0 с"));
  // The 3 s delay is part of this wait, so the deadline is 6000 ms. The usual 5000 would leave
  // only 2 s of slack.
  ASSERT_TRUE(rec.waitForStateCount(LinkState::connecting, 2, 6000));
  EXPECT_GE(clock.elapsed(), 2800);
  ASSERT_TRUE(rec.waitForStateCount(LinkState::error, 2));
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Не удалось подключиться: ")), 2);
  runToEnd(transport.close());
}

TEST(TcpClientTransportTest, ConnectsExchangesBytesAndNamesBothPorts) {
  Peer peer;
  TcpClientTransport transport(clientTo(peer.port()));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 1));
  QTcpSocket* far = peer.waitForClient();
  ASSERT_NE(far, nullptr);
  ASSERT_TRUE(rec.waitForNotice(QStringLiteral("Подключено к ")));
  // The client's local port is the remote port seen from the accepted socket, which is why
  // far->peerPort() supplies the second number.
  EXPECT_EQ(rec.notices.last(), QStringLiteral("Подключено к 127.0.0.1:%1 (локальный порт %2)")
                                    .arg(peer.port())
                                    .arg(far->peerPort()));

  // The space after \x01 is needed: a hex escape takes in every hex digit that follows, so an f
  // placed right behind it would become part of the byte.
  far->write("\x7e\x01 from peer");
  EXPECT_TRUE(rec.waitForData("\x7e\x01 from peer"));
  const auto sent = runSend(transport, "to peer");
  EXPECT_EQ(sent.count, 7);
  EXPECT_EQ(test::readAtLeast(*far, 7), QByteArray("to peer"));

  runToEnd(transport.open());  // open while connected does nothing
  runToEnd(transport.close());
  ASSERT_TRUE(rec.waitForState(LinkState::idle));
  EXPECT_EQ(rec.notices.last(), QStringLiteral("Соединение закрыто"));
  // A single connecting and a single connected also prove that the second open() published
  // nothing.
  EXPECT_EQ(rec.states(),
            (std::vector{LinkState::connecting, LinkState::connected, LinkState::idle}));
}

TEST(TcpClientTransportTest, ABulkStreamArrivesWholeInOrderInBoundedChunks) {
  Peer peer;
  TcpClientTransport transport(clientTo(peer.port()));
  LinkRecorder rec(transport);
  qsizetype largestChunk = 0;
  // Watches the signal directly because the recorder joins all chunks into one array and loses
  // their sizes.
  QObject::connect(&transport, &BaseTransport::data, &transport, [&](const QByteArray& chunk) {
    largestChunk = std::max(largestChunk, chunk.size());
  });
  runToEnd(transport.open());
  QTcpSocket* far = peer.waitForClient();
  ASSERT_NE(far, nullptr);
  QByteArray stream(4 * 1024 * 1024, Qt::Uninitialized);
  // The i * 7 part alone repeats every 256 bytes. Adding i / 251 shifts the pattern, so byte 256
  // is 1 where byte 0 is 0, and a lost or swapped block does not go unnoticed.
  for (qsizetype i = 0; i < stream.size(); ++i) stream[i] = char((i * 7 + i / 251) & 0xFF);
  far->write(stream);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.data.size() >= stream.size(); }, test::kWaitMs));
  EXPECT_TRUE(rec.data == stream);
  // Without this the upper bound below would also hold if the handler had never run and the value
  // were still 0.
  EXPECT_GT(largestChunk, 0);
  EXPECT_LE(largestChunk, kSocketReadChunkBytes) << "one read never takes more than a chunk";
}

TEST(TcpClientTransportTest, PeerCloseEndsIdleAndSendFails) {
  Peer peer;
  TcpClientTransport transport(clientTo(peer.port()));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  QTcpSocket* far = peer.waitForClient();
  ASSERT_NE(far, nullptr);
  ASSERT_TRUE(rec.waitForState(LinkState::connected));
  far->write("last words");
  // Qt sends what is still buffered before it closes, so the last words go out ahead of the end of
  // the stream.
  far->disconnectFromHost();

  ASSERT_TRUE(rec.waitForState(LinkState::idle));
  // Checked right after idle with no further wait: data received before the close has to be
  // published before the status that ends the link.
  EXPECT_EQ(rec.data, QByteArray("last words"));
  EXPECT_EQ(rec.notices.last(), QStringLiteral("Удалённая сторона закрыла соединение"));
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Удалённая")), 1);
  EXPECT_EQ(runSend(transport, "x").error, QStringLiteral("Нет соединения"));
}

// A peer that resets (a device rebooting, or closing with SO_LINGER 0) broke the connection:
// it is not the orderly close, and without retries it ends in error with the system's reason.
TEST(TcpClientTransportTest, ResetByThePeerIsABrokenConnection) {
  // Both passes share this listener, while each one builds its own transport and recorder, so the
  // counts below start from zero every time.
  Peer peer;
  for (const bool retry : {false, true}) {
    TcpClientTransport transport(clientTo(peer.port(), retry, 100));
    LinkRecorder rec(transport);
    runToEnd(transport.open());
    ASSERT_TRUE(rec.waitForState(LinkState::connected));
    QTcpSocket* far = peer.waitForClient();
    ASSERT_NE(far, nullptr);
    far->write("before the reset");
    // The bytes have to be delivered before the reset, because a reset can discard data the
    // receiver has not read yet.
    ASSERT_TRUE(rec.waitForData("before the reset"));
    test::resetConnection(*far);

    ASSERT_TRUE(rec.waitForNotice(QStringLiteral("Соединение потеряно: "))) << retry;
    const QString notice = rec.notices.last();
    const QString reason = notice.mid(QStringLiteral("Соединение потеряно: ").size());
    EXPECT_EQ(reason, QStringLiteral("Соединение сброшено удалённой стороной"));
    if (retry) {
      // The second connected status can only come from a new connection, as the first was already
      // seen before the reset.
      ASSERT_TRUE(rec.waitForStateCount(LinkState::connected, 2)) << "reconnects after a reset";
    } else {
      ASSERT_TRUE(rec.waitForState(LinkState::error));
      EXPECT_EQ(rec.lastStatus()->message, reason);
      EXPECT_EQ(runSend(transport, "x").error, QStringLiteral("Нет соединения"));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.noticeCount(QStringLiteral("Соединение потеряно: ")), 1);
    EXPECT_EQ(rec.noticeCount(QStringLiteral("Удалённая сторона")), 0);
    runToEnd(transport.close());
  }
}

// Timers the user sets or sees never fire early: a retry comes a whole delay after the drop that
// caused it (here a peer that closes every connection at once, timed on the peer's side), and a
// hanging attempt is given up only after the whole connect time-out.
TEST(TcpClientTransportTest, RetryDelayAndConnectTimeOutAreNeverEarly) {
  constexpr qint64 kDelayMs = 600;
  {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    QElapsedTimer clock;
    // Times are kept in nanoseconds because rounding could hide an early retry: stamps of 0.9 ms
    // and 600.1 ms, cut to whole milliseconds, look 600 apart when the gap is 599.2.
    std::vector<qint64> acceptedAtNs;
    std::vector<qint64> closedAtNs;
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
      while (QTcpSocket* socket = peer.nextPendingConnection()) {
        acceptedAtNs.push_back(clock.nsecsElapsed());
        closedAtNs.push_back(clock.nsecsElapsed());  // before the close: the drop comes later
        socket->abort();
        socket->deleteLater();
      }
    });
    TcpClientTransport transport(clientTo(peer.serverPort(), true, int(kDelayMs)));
    LinkRecorder rec(transport);
    // The accept handler reads this clock, so it must be running before open() can bring the first
    // connection.
    clock.start();
    runToEnd(transport.open());
    // Five accepts give four gaps. At 600 ms each they take at least 2.4 s, well inside the 10 s
    // deadline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return acceptedAtNs.size() >= 5; }, 10'000));
    runToEnd(transport.close());
    for (std::size_t k = 1; k < acceptedAtNs.size(); ++k)
      EXPECT_GE(acceptedAtNs[k] - closedAtNs[k - 1], kDelayMs * 1'000'000) << "retry " << k;
  }
  {
    test::HangingListener hanging;
    ASSERT_TRUE(hanging.ready()) << "could not fill the accept queue of a loopback listener";
    TcpClientTransport transport(clientTo(hanging.port()));
    // Has to be set before open() so that it governs this attempt.
    transport.setConnectTimeoutForTesting(std::chrono::milliseconds(kDelayMs));
    LinkRecorder rec(transport);
    QElapsedTimer clock;
    clock.start();
    runToEnd(transport.open());
    ASSERT_TRUE(rec.waitForState(LinkState::error));
    // The clock was started before open(), so it covers the whole attempt and the bound needs no
    // tolerance.
    EXPECT_GE(clock.elapsed(), kDelayMs);
    EXPECT_EQ(rec.notices,
              QStringList{QStringLiteral("Не удалось подключиться: Время ожидания соединения истекло")});
  }
}

TEST(TcpClientTransportTest, DropWithRetryReconnectsToTheSamePeer) {
  Peer peer;
  TcpClientTransport transport(clientTo(peer.port(), true, 100));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  QTcpSocket* first = peer.waitForClient();
  ASSERT_NE(first, nullptr);
  first->disconnectFromHost();
  ASSERT_TRUE(rec.waitForStateCount(LinkState::connected, 2));
  EXPECT_EQ(peer.accepted.size(), 2u);
  const auto states = rec.states();
  // With retries on, an orderly close by the peer leads from connected straight to reconnecting,
  // with no idle or error in between.
  EXPECT_EQ(states, (std::vector{LinkState::connecting, LinkState::connected,
                                 LinkState::reconnecting, LinkState::connecting,
                                 LinkState::connected}));
  runToEnd(transport.close());
}

TEST(TcpClientTransportTest, CloseWhileConnectedNeverRetries) {
  Peer peer;
  TcpClientTransport transport(clientTo(peer.port(), true, 50));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  ASSERT_TRUE(rec.waitForState(LinkState::connected));
  QTcpSocket* far = peer.waitForClient();
  ASSERT_NE(far, nullptr);
  runToEnd(transport.close());
  // The peer sees the end; the transport must not come back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return far->state() == QAbstractSocket::UnconnectedState; },
                              test::kWaitMs));
  QCoreApplication::processEvents();
  // Asks about a scheduled retry directly, so the test need not sleep through the 50 ms delay to
  // find one.
  EXPECT_FALSE(transport.retryPending());
  EXPECT_EQ(rec.lastStatus()->state, LinkState::idle);
  EXPECT_EQ(peer.accepted.size(), 1u);
}

TEST(TcpClientTransportTest, CloseDuringAPendingAttemptIsSilent) {
  test::HangingListener hanging;
  ASSERT_TRUE(hanging.ready()) << "could not fill the accept queue of a loopback listener";
  TcpClientTransport transport(clientTo(hanging.port(), true, 50));
  LinkRecorder rec(transport);
  // The accept queue is full, so this attempt cannot complete. The task is kept instead of being
  // run to its end, which would block the test before it reaches close().
  auto attempt = transport.open();  // stays pending
  ASSERT_TRUE(rec.waitForState(LinkState::connecting));
  runToEnd(transport.close());
  bool finished = false;
  // The lambda captures nothing because the coroutine may outlive the closure object, and captures
  // would die with it. The task is moved into the coroutine's own parameter, while done stays a
  // reference, so finished must live until the coroutine ends.
  auto watch = [](QCoro::Task<> t, bool& done) -> QCoro::Task<> {
    co_await t;
    done = true;
  }(std::move(attempt), finished);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, test::kWaitMs))
      << "the abandoned attempt should end at once";
  QCoreApplication::processEvents();

  // Although the attempt's coroutine has ended by now, it must not have added an error or
  // reconnecting after the idle that close() published.
  EXPECT_EQ(rec.states(), (std::vector{LinkState::connecting, LinkState::idle}));
  EXPECT_TRUE(rec.notices.isEmpty()) << rec.notices.join('|').toStdString();
  EXPECT_FALSE(transport.retryPending());
}

TEST(TcpClientTransportTest, AnAttemptThatNeverCompletesTimesOut) {
  test::HangingListener hanging;
  ASSERT_TRUE(hanging.ready()) << "could not fill the accept queue of a loopback listener";
  TcpClientTransport transport(clientTo(hanging.port()));
  transport.setConnectTimeoutForTesting(std::chrono::milliseconds(300));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  ASSERT_TRUE(rec.waitForState(LinkState::error));
  const QString description = rec.statuses.back().message.value_or(QString());
  EXPECT_FALSE(description.isEmpty());
  EXPECT_EQ(rec.notices, QStringList{QStringLiteral("Не удалось подключиться: ") + description});
}

TEST(TcpClientTransportTest, BadHostNameIsAFailedAttempt) {
  TcpClientConfig config = clientTo(1);
  // The .invalid top-level domain is reserved and never resolves, so the attempt fails at the name
  // lookup and the port is not reached.
  config.host = "no-such-host.invalid";
  TcpClientTransport transport(config);
  LinkRecorder rec(transport);
  runToEnd(transport.open(), 15000);
  // The -1 leaves the peer count unchecked and is there only to reach the time-out argument,
  // raised because a resolver may answer slowly.
  ASSERT_TRUE(rec.waitForState(LinkState::error, -1, 15000));
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Не удалось подключиться: ")), 1);
}

TEST(TcpClientTransportTest, DisposingTheObjectMidAttemptIsSafe) {
  test::HangingListener hanging;
  ASSERT_TRUE(hanging.ready()) << "could not fill the accept queue of a loopback listener";
  auto* transport = new TcpClientTransport(clientTo(hanging.port(), true, 50));
  bool finished = false;
  auto watch = [](QCoro::Task<> t, bool& done) -> QCoro::Task<> {
    co_await t;
    done = true;
  }(transport->open(), finished);
  QCoreApplication::processEvents();
  // The coroutine is still suspended in its connect here. It has to finish afterwards without its
  // transport, or the wait below runs into its deadline.
  delete transport;
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, test::kWaitMs));
}

// A peer that accepts and then reads nothing, with a small receive buffer so that the system
// holds little of what is sent; it reads only when told to.
class StalledPeer {
 public:
  StalledPeer() {
    // A raw socket leaves arriving bytes in the system's buffer until recv() is called. A
    // QTcpSocket would read them by itself whenever the event loop runs, and the peer would not
    // stall.
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // inherited by accept
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is zero, so the system picks a free one and getsockname() reads it
    // back. If any step fails, port() stays 0, which the test checks first.
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(_listenFd, 1) == 0 &&
        ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      _port = ntohs(address.sin_port);
    }
  }
  ~StalledPeer() {
    if (_fd >= 0) ::close(_fd);
    ::close(_listenFd);
  }
  quint16 port() const { return _port; }
  // The listening socket is blocking, so call this only once the client is connected; otherwise it
  // stops the thread that also runs the client. The accepted socket is non-blocking, as read()
  // requires.
  bool accept() {
    _fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return _fd >= 0;
  }
  // Reads, while the event loop runs, until `size` bytes arrived or the deadline passed.
  QByteArray read(qsizetype size, int timeoutMs = 30000) {
    QByteArray got;
    std::vector<char> buffer(64 * 1024);
    QElapsedTimer clock;
    clock.start();
    while (got.size() < size && clock.elapsed() < timeoutMs) {
      const ssize_t count = ::recv(_fd, buffer.data(), buffer.size(), 0);
      if (count > 0) {
        got.append(buffer.data(), qsizetype(count));
      } else {
        // The client sends from this same thread, so it makes progress only while events are
        // processed here. End of stream and errors land in this branch too, and then the loop runs
        // on to the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
    }
    return got;
  }

 private:
  int _listenFd = -1;
  int _fd = -1;
  quint16 _port = 0;
};

// A peer that never reads cannot make the client hold what it is sent without end: past the
// send queue's bound a send is refused whole with the text the send bar shows, and nothing of
// it is written. Once the peer reads, every accepted send arrives whole and in order, and sends
// are taken again.
TEST(TcpClientTransportTest, SendsPastTheQueueBoundAreRefusedUntilThePeerReads) {
  StalledPeer peer;
  ASSERT_NE(peer.port(), 0);
  TcpClientTransport transport(clientTo(peer.port()));
  LinkRecorder rec(transport);
  runToEnd(transport.open());
  ASSERT_TRUE(rec.waitForState(LinkState::connected));
  ASSERT_TRUE(peer.accept());

  // Far more than the system buffers and the bound together; distinct bytes, to check order.
  constexpr qsizetype kPiece = 64 * 1024;
  QByteArray all(64 * 1024 * 1024, Qt::Uninitialized);
  // Dividing by 65521, just under the piece size, makes neighbouring pieces differ: the first
  // begins with 0 and the second, at byte 65536, with 1. Swapped pieces therefore fail the
  // comparison.
  for (qsizetype i = 0; i < all.size(); ++i) all[i] = char((i * 7 + i / 65521) & 0xFF);
  qsizetype accepted = 0;
  test::SendResult refused;
  qint64 queuedAtRefusal = -1;
  while (accepted + kPiece <= all.size()) {
    // Read before the send, so that after a refusal it tells how full the queue was when the piece
    // was turned down.
    const qint64 queued = transport.queuedSendBytes();
    const test::SendResult result = runSend(transport, all.mid(accepted, kPiece));
    if (!result.error.isEmpty()) {
      refused = result;
      queuedAtRefusal = queued;
      break;
    }
    ASSERT_EQ(result.count, kPiece);
    // Counts the bytes taken and is also the offset of the next piece. A refusal leaves it
    // unchanged, so the later sends offer that same piece again.
    accepted += kPiece;
  }
  ASSERT_FALSE(refused.error.isEmpty())
      << "all " << accepted << " bytes were taken for a peer that reads nothing";
  EXPECT_EQ(refused.error,
            QStringLiteral("Очередь отправки заполнена: устройство не принимает данные"));
  EXPECT_LE(queuedAtRefusal, kSendQueueLimitBytes);
  // Together with the check above this fixes the limit exactly: a piece that would just fill the
  // queue must still be taken, and one byte more must be refused.
  EXPECT_GT(queuedAtRefusal + kPiece, kSendQueueLimitBytes) << "refused only when it did not fit";
  // Still refused while nothing drains, and the link stays up: the device is merely slow.
  EXPECT_EQ(runSend(transport, all.mid(accepted, kPiece)).error, refused.error);
  EXPECT_EQ(rec.lastStatus()->state, LinkState::connected);

  const QByteArray got = peer.read(accepted);
  ASSERT_EQ(got.size(), accepted);
  EXPECT_TRUE(got == all.left(accepted)) << "accepted sends arrive whole and in order";
  // The peer having read everything does not yet mean the client has updated its count, so the
  // test waits for zero before sending again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return transport.queuedSendBytes() == 0; }, test::kWaitMs));

  EXPECT_EQ(runSend(transport, all.mid(accepted, kPiece)).count, kPiece);
  // These bytes follow directly after the accepted ones, so a fragment left behind by a refused
  // send would shift them and break the match.
  EXPECT_TRUE(peer.read(kPiece) == all.mid(accepted, kPiece));
  runToEnd(transport.close());
}

}  // namespace
}  // namespace quorl
