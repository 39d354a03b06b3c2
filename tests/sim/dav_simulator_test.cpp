// The DAV controller simulator over real loopback sockets: every modelled request answered (the
// replies read back with the receiving DAV lens), bad CRCs ignored, several clients at once, and
// the `quorl sim` command listening, answering and ending on a signal.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

#include "fixtures/private_hosts.h"
#include "protocol/dav_builder.h"
#include "protocol/dav_lens.h"
#include "protocol/dav_vocabulary.h"
#include "session/dav_simulator.h"

namespace quorl {
namespace {

// Upper bound in milliseconds for most waits here. A wait returns as soon as its condition holds,
// so only a failing one takes this long.
constexpr int kWaitMs = 5000;

using Bytes = std::vector<std::uint8_t>;

// The size is passed explicitly because frames contain zero bytes, and the QByteArray makes its
// own copy, so the result outlives the local frame.
QByteArray request(std::uint8_t command, std::uint8_t flag, std::uint32_t id, const Bytes& data = {}) {
  const auto frame = buildDavFrame(command, flag, id, data);
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// The fields of a received frame.
struct Reply {
  std::uint8_t flag = 0;
  std::uint32_t id = 0;
  std::uint8_t command = 0;
  // Events carry no status: setting relay index 4 gives the reply {0xFF, 4, 1} but the event {4,
  // 1}.
  Bytes data;  // status included
  std::string detail;
};

// A client that decodes what it receives with the lens of received bytes.
class SimClient {
 public:
  // A successful connect does not mean that the simulator has accepted the client yet. Tests that
  // need it registered wait for clientCount() as well. The handler captures this, so the object
  // must stay at its address.
  explicit SimClient(quint16 port, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost)) {
    _socket.connectToHost(host, port);
    EXPECT_TRUE(_socket.waitForConnected(kWaitMs));
    QObject::connect(&_socket, &QIODevice::readyRead, &_socket, [this] { _read(); });
  }
  // Only queues the bytes in the socket. They leave when the event loop runs, as it does in
  // waitFor(), or on an explicit flush().
  void send(const QByteArray& bytes) { _socket.write(bytes); }
  // Waits for `count` frames in all; returns every frame received so far.
  const std::vector<Reply>& waitFor(std::size_t count) {
    // Waiting runs the event loop, and that is what lets _read() append frames. The count is a
    // total since the client was made, not the number of new frames. A timeout records a failure
    // but still returns, so callers check the size before they index.
    EXPECT_TRUE(QTest::qWaitFor([&] { return _frames.size() >= count; }, kWaitMs))
        << "got " << _frames.size() << " of " << count << " frames";
    // This is the live vector: it grows during later waits, and references to its elements may
    // then dangle. Copy a Reply that has to survive another wait.
    return _frames;
  }
  const std::vector<Reply>& frames() const { return _frames; }
  std::size_t junkFrames() const { return _junk; }
  QTcpSocket& socket() { return _socket; }

 private:
  void _read() {
    const QByteArray chunk = _socket.readAll();
    // TCP keeps no frame borders, so every chunk goes through the same lens, in order. The span
    // only views chunk, which therefore has to stay alive during the call.
    for (const auto& f : _lens.feed(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                              std::size_t(chunk.size())))) {
      // Anything but a positive CRC result is counted as junk and never reaches _frames, so tests
      // can index replies without meeting damaged ones.
      if (f.crcOk() != true) {
        ++_junk;
        continue;
      }
      const auto& b = f.bytes();
      Reply r;
      r.flag = b[2];
      // The ID is four bytes, highest first: 00 00 00 65 is 101.
      r.id = (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[4]) << 16) | (std::uint32_t(b[5]) << 8) | b[6];
      r.command = b[9];
      // Data runs from byte 10 up to the closing two bytes. A 35-byte RELAY_READ_ALL reply leaves
      // 35 - 10 - 2 = 23: the status and 22 relays.
      r.data.assign(b.begin() + 10, b.end() - 2);
      r.detail = f.detail().value_or("");
      _frames.push_back(std::move(r));
    }
  }

  QTcpSocket _socket;
  DavLens _lens{false};
  std::vector<Reply> _frames;
  std::size_t _junk = 0;
};

class DavSimulatorTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free one, which tests read back with serverPort(), so runs side
  // by side don't collide.
  void SetUp() override { ASSERT_TRUE(sim.listen(QHostAddress::LocalHost, 0)) << sim.errorString().toStdString(); }
  // Starting uptime in seconds: 90000 = 86400 + 3600, that is 1 day and 1 hour. Each test gets a
  // fresh simulator, so relay states and the config ID don't carry over.
  DavSimulator sim{90000};
};

TEST_F(DavSimulatorTest, AnswersEveryModelledRequest) {
  struct Case {
    const char* name;
    std::uint8_t command;
    std::uint8_t flag;
    Bytes data;
    Bytes reply;  // expected data of the reply, status first
    // Null means that the text of the reply is not checked.
    const char* detail;
  };
  // One status byte followed by one byte for each of the 22 relays.
  Bytes allOff(23, 0);
  allOff[0] = 0xFF;
  // The order matters: the config ID reads 0 first, is set, and must then read back as 0x1234.
  // Replies start with 0xFF on success, or with 0xFE and an error code. Relay indexes count from 0
  // while the text counts from 1, so index 2 is shown as relay 3, and index 22 is just past the
  // last one, 21. The serial number travels lowest byte first, the config ID highest first.
  const Case cases[] = {
      {"firmware", DavCommand::fwVersion, DavFlag::get, {}, {0xFF, 1, 4, 2, 0, 15, 12, 26, 1, 12, 0},
       "прошивка 1-4-2-0 · сборка 15.12.2026 12:00 · тип устройства 0x01 (Morvane)"},
      {"firmware set", DavCommand::fwVersion, DavFlag::set, {}, {0xFE, 0x03}, nullptr},
      {"serial", DavCommand::serial, DavFlag::get, {}, {0xFF, 0xEE, 0xFF, 0xC0, 0x00},
       "серийный номер 0x00C0FFEE"},
      {"config id", DavCommand::configId, DavFlag::get, {}, {0xFF, 0, 0}, nullptr},
      {"config id set", DavCommand::configId, DavFlag::set, {0x12, 0x34}, {0xFF, 0x12, 0x34}, nullptr},
      {"config id again", DavCommand::configId, DavFlag::get, {}, {0xFF, 0x12, 0x34},
       "Config ID 0x1234 (4660)"},
      {"relay get", DavCommand::relay, DavFlag::get, {2}, {0xFF, 2, 0}, "реле 3 → выкл"},
      {"relay 23", DavCommand::relay, DavFlag::get, {22}, {0xFE, 0x01}, nullptr},
      {"relay bad action", DavCommand::relay, DavFlag::set, {2, 7}, {0xFE, 0x11}, nullptr},
      {"read all", DavCommand::relayReadAll, DavFlag::get, {}, allOff, "все 22 реле выключены"},
      {"read all set", DavCommand::relayReadAll, DavFlag::set, {}, {0xFE, 0x15}, nullptr},
      {"eeprom", DavCommand::testEeprom, DavFlag::get, {}, {0xFF}, "EEPROM исправна"},
      {"unmodelled", DavCommand::adc, DavFlag::get, {1}, {0xFE, 0xBB}, nullptr},
      {"unnamed", 0x2A, DavFlag::set, {}, {0xFE, 0xBB}, nullptr},
  };
  SimClient client(sim.serverPort());
  std::uint32_t id = 100;
  for (const auto& c : cases) {
    client.send(request(c.command, c.flag, ++id, c.data));
    // IDs start at 101, so id - 100 is the number of replies due so far: 1 after the first
    // request, 2 after the second. Since none of these requests changes a relay, no events add to
    // the count.
    const auto& frames = client.waitFor(id - 100);
    ASSERT_EQ(frames.size(), id - 100) << c.name;
    const Reply& r = frames.back();
    EXPECT_EQ(r.flag, c.flag) << c.name;
    EXPECT_EQ(r.id, id) << c.name;
    EXPECT_EQ(r.command, c.command) << c.name;
    EXPECT_EQ(r.data, c.reply) << c.name;
    if (c.detail) {
      EXPECT_EQ(r.detail, c.detail) << c.name;
    }
  }
  EXPECT_EQ(client.junkFrames(), 0u);
}

TEST_F(DavSimulatorTest, UptimeStartsAtTheGivenValueAndAdvances) {
  SimClient client(sim.serverPort());
  const auto uptimeOf = [](const Reply& r) {
    // data[0] is the status; the counter follows in data[1] to data[4], highest byte first.
    return (std::uint32_t(r.data[1]) << 24) | (std::uint32_t(r.data[2]) << 16) |
           (std::uint32_t(r.data[3]) << 8) | r.data[4];
  };
  client.send(request(DavCommand::uptime, DavFlag::get, 1));
  ASSERT_GE(client.waitFor(1).size(), 1u);
  // A copy, because the polling below adds frames and could move the vector's elements.
  const Reply first = client.frames().back();
  ASSERT_EQ(first.data.size(), 5u);
  EXPECT_EQ(first.data[0], 0xFF);
  EXPECT_GE(uptimeOf(first), 90000u);
  // Leaves room for up to two seconds passing between the start of the simulator and the answer.
  EXPECT_LT(uptimeOf(first), 90003u);
  // rfind() with position 0 tests for a prefix. The seconds after it are left out because they
  // depend on timing.
  EXPECT_EQ(first.detail.rfind("аптайм 1 д 1 ч 0 мин ", 0), 0u) << first.detail;

  // Ask again until the counter has moved on with the clock.
  std::uint32_t id = 1;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Each poll sends one more request, so the total of frames must equal the newest ID: 2
        // frames after the request with ID 2. One extra request would not do, as it may be
        // answered before the counter has moved.
        client.send(request(DavCommand::uptime, DavFlag::get, ++id));
        const auto& frames = client.waitFor(id);
        return frames.size() == id && uptimeOf(frames.back()) > uptimeOf(first);
      },
      3000));
}

TEST_F(DavSimulatorTest, RelaySetRepliesAndReportsTheEventToEveryClient) {
  SimClient setter(sim.serverPort());
  SimClient watcher(sim.serverPort());
  // Both clients must be registered before the relay is switched. Otherwise the event could go out
  // before the watcher counts as a client, and its wait below would time out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim.clientCount() == 2; }, kWaitMs));
  setter.send(request(DavCommand::relay, DavFlag::set, 7, {4, 1}));
  // The setter gets two frames, the reply with the ID of its request and then the event.
  const auto& got = setter.waitFor(2);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].flag, DavFlag::set);
  EXPECT_EQ(got[0].id, 7u);
  EXPECT_EQ(got[0].data, (Bytes{0xFF, 4, 1}));
  EXPECT_EQ(got[1].flag, DavFlag::event);
  EXPECT_EQ(got[1].command, DavCommand::relay);
  EXPECT_EQ(got[1].data, (Bytes{4, 1}));
  EXPECT_EQ(got[1].detail, "реле 5 → вкл");
  // The watcher has asked for nothing, so its first frame has to be the event.
  const auto& seen = watcher.waitFor(1);
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].flag, DavFlag::event);
  EXPECT_EQ(seen[0].data, (Bytes{4, 1}));

  // Invert switches it back; a pulse switches it on and the controller returns it by itself.
  setter.send(request(DavCommand::relay, DavFlag::set, 8, {4, 2}));
  // Four in all: the two from before, then the reply and event of this request. Relay index 4 was
  // on, so action 2 turns it off and the reply reports 0.
  ASSERT_GE(setter.waitFor(4).size(), 4u);
  EXPECT_EQ(setter.frames()[2].data, (Bytes{0xFF, 4, 0}));
  // The same action 1 as a plain switch-on; the two extra data bytes make it a pulse.
  setter.send(request(DavCommand::relay, DavFlag::set, 9, {0, 1, 0x00, 0x01}));
  const auto& pulsed = setter.waitFor(7);  // reply, event on, and the event of the return
  ASSERT_GE(pulsed.size(), 7u);
  EXPECT_EQ(pulsed[4].data, (Bytes{0xFF, 0, 1}));
  EXPECT_EQ(pulsed[6].flag, DavFlag::event);
  EXPECT_EQ(pulsed[6].data, (Bytes{0, 0}));
  // The simulator's own state must agree with the last event it sent.
  EXPECT_FALSE(sim.relay(0));

  setter.send(request(DavCommand::relay, DavFlag::set, 10, {21, 1}));
  setter.send(request(DavCommand::relayReadAll, DavFlag::get, 11));
  // Seven frames so far, plus two replies and the event of relay index 21, make ten.
  const auto& all = setter.waitFor(10);
  ASSERT_GE(all.size(), 10u);
  Bytes expected(23, 0);
  expected[0] = 0xFF;
  // Skips the status byte, so relay index 21 sits at 22, which is also the number shown in the
  // text.
  expected[1 + 21] = 1;
  // Replies to one chunk's requests come first, its events after them.
  const auto readAll = std::find_if(all.begin(), all.end(), [](const Reply& r) { return r.id == 11; });
  ASSERT_NE(readAll, all.end());
  EXPECT_EQ(readAll->data, expected);
  EXPECT_EQ(readAll->detail, "включены реле: 22");
}

TEST_F(DavSimulatorTest, IgnoresBadCrcAndJunkButAnswersWhatFollows) {
  SimClient client(sim.serverPort());
  QByteArray bad = request(DavCommand::uptime, DavFlag::get, 1);
  // Flipping one bit of the last byte breaks the CRC and leaves the length and all other fields as
  // they were.
  bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x01);
  const QByteArray good = request(DavCommand::serial, DavFlag::get, 2);
  // Bad frame, noise, then a good request split across two writes.
  client.send(bad + QByteArray("\x00\x13\x55", 3) + good.left(5));
  // Pushes the first part out now; without it both parts could sit in the socket's buffer and
  // leave in a single write.
  client.socket().flush();
  client.send(good.mid(5));
  const auto& frames = client.waitFor(1);
  ASSERT_GE(frames.size(), 1u);
  // ID 2 in the first frame shows that the damaged request, ID 1, got no reply ahead of it.
  EXPECT_EQ(frames[0].id, 2u);
  EXPECT_EQ(frames[0].command, DavCommand::serial);
  // A last request proves nothing else was queued before it.
  client.send(request(DavCommand::testEeprom, DavFlag::get, 3));
  const auto& after = client.waitFor(2);
  // Exactly two: a late answer to the damaged frame or the noise would make it three.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].id, 3u);
}

TEST_F(DavSimulatorTest, ServesSeveralClientsAtOnce) {
  constexpr int kClients = 4;
  constexpr std::uint32_t kRequests = 200;
  std::vector<std::unique_ptr<SimClient>> clients;
  // Held by pointer because a SimClient can't be moved, which a growing vector would otherwise
  // need.
  for (int c = 0; c < kClients; ++c) clients.push_back(std::make_unique<SimClient>(sim.serverPort()));
  // Every client pipelines its requests in one write, with IDs of its own.
  for (int c = 0; c < kClients; ++c) {
    // The top byte of an ID is the client and the rest the request: request 199 of client 3 is
    // 0x030000C7. A reply sent to the wrong client or out of order therefore fails the comparison
    // below.
    QByteArray burst;
    for (std::uint32_t i = 0; i < kRequests; ++i)
      burst += request(DavCommand::uptime, DavFlag::get, std::uint32_t(c) << 24 | i);
    clients[std::size_t(c)]->send(burst);
  }
  for (int c = 0; c < kClients; ++c) {
    // Waiting for one client runs the event loop for all of them, so the others collect their
    // replies meanwhile.
    const auto& frames = clients[std::size_t(c)]->waitFor(kRequests);
    ASSERT_EQ(frames.size(), kRequests);
    for (std::uint32_t i = 0; i < kRequests; ++i)
      ASSERT_EQ(frames[i].id, std::uint32_t(c) << 24 | i) << "client " << c << " reply " << i;
  }
}

// A client that keeps sending requests and never reads is dropped once the replies waiting for
// it pass the bound; a client that reads is served all along.
TEST_F(DavSimulatorTest, DropsAClientThatSendsButNeverReads) {
  // Connected first, so it makes up one of the two clients counted below and is there throughout
  // the flood.
  SimClient reader(sim.serverPort());
  // A plain socket, since a QTcpSocket would read the replies into its own buffer whenever the
  // event loop runs, and the client would no longer be one that never reads.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Set before connecting, so that the small buffer already applies when the connection's receive
  // window is settled.
  const int smallWindow = 4096;  // bytes: the system holds little of what this client leaves unread
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallWindow, sizeof smallWindow);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sim.serverPort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim.clientCount() == 2; }, kWaitMs));

  // RELAY_READ_ALL: 12 bytes asked, 35 answered. The burst is sent round and round.
  QByteArray burst;
  for (std::uint32_t i = 0; i < 4096; ++i) burst += request(DavCommand::relayReadAll, DavFlag::get, i);
  // 16 MiB of 12-byte requests is about 1.4 million, which would bring some 49 million bytes of
  // replies.
  constexpr std::size_t kSendAtMost = 16u << 20;  // bytes of requests: replies far past any buffer
  std::size_t sent = 0;
  std::size_t at = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Ends when the client is dropped, when the limit is sent or when time runs out. The last two
  // leave the count at 2, and the check after the loop then fails.
  while (sim.clientCount() == 2 && sent < kSendAtMost && std::chrono::steady_clock::now() < deadline) {
    // The socket is non-blocking, so a full send buffer gives -1 instead of stalling the loop that
    // has to process events. MSG_NOSIGNAL matters once the connection is dropped: a send would
    // otherwise raise SIGPIPE and end the test process.
    const ssize_t n = ::send(fd, burst.constData() + at, std::size_t(burst.size()) - at, MSG_NOSIGNAL);
    if (n > 0) {
      sent += std::size_t(n);
      // A send may stop in the middle of a frame. Going on from that very byte, and wrapping at
      // the end of the burst, keeps the stream a sequence of whole requests.
      at = (at + std::size_t(n)) % std::size_t(burst.size());
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return sim.clientCount() == 1; }, kWaitMs))
      << "still connected after " << sent << " bytes of requests";
  ::close(fd);

  reader.send(request(DavCommand::uptime, DavFlag::get, 77));
  const auto& frames = reader.waitFor(1);
  // The client that reads must still be connected and served after the other one was dropped.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 77u);
}

// The command: prints the bound port, answers, and ends cleanly on SIGTERM and SIGINT.
TEST(SimCommandTest, ListensAnswersAndStopsOnSignals) {
  for (const int stopSignal : {SIGTERM, SIGINT}) {
    QProcess sim;
    sim.start(QStringLiteral(QUORL_CLI_PATH),
              {"sim", "--listen", "127.0.0.1:0", "--uptime", "3600"});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs));
    // The system chooses the port, so the printed line is the only way to learn it, and nothing
    // can connect before it appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.canReadLine(); }, kWaitMs))
        << sim.readAllStandardError().toStdString();
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("listening on 127.0.0.1:")) << line.toStdString();
    // Takes what follows the last colon. toUShort() gives 0 for text that is no port, which the
    // next check catches.
    const quint16 port = line.section(':', -1).toUShort();
    ASSERT_NE(port, 0);

    SimClient client(port);
    client.send(request(DavCommand::uptime, DavFlag::get, 0x2A));
    ASSERT_GE(client.waitFor(1).size(), 1u);
    const Reply r = client.frames().back();
    EXPECT_EQ(r.id, 0x2Au);
    // 3600 seconds are 1 hour and 0 minutes; the seconds are left out because they vary.
    EXPECT_EQ(r.detail.rfind("аптайм 1 ч 0 мин ", 0), 0u) << r.detail;

    ::kill(pid_t(sim.processId()), stopSignal);
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    // A signal that the program does not handle would show up as CrashExit, so this proves an
    // orderly end.
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
  }
}

// A host name listens on each of its addresses: with Debian's installer /etc/hosts, "localhost"
// serves both loopbacks at one port.
TEST(SimCommandTest, AHostNameListensOnEveryAddress) {
  const QString unavailable = test::privateHostsUnavailable();
  // Where private hosts files can't be used the test fails and says why; it is not skipped.
  ASSERT_TRUE(unavailable.isEmpty()) << unavailable.toStdString();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile hosts(dir.filePath(QStringLiteral("hosts")));
  ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
  hosts.write(test::kHostsDebianInstaller);
  // Closing writes out the buffered text, which must be in the file before the command looks up
  // the name.
  hosts.close();

  QProcess sim;
  test::runWithHostsFile(sim, hosts.fileName(), QStringLiteral(QUORL_CLI_PATH),
                         {"sim", "--listen", "localhost:0"});
  sim.start();
  ASSERT_TRUE(sim.waitForStarted(kWaitMs));
  QStringList lines;
  // Stops at two lines or at the first wait that times out, so the check below can show the lines
  // that did arrive.
  while (lines.size() < 2 && QTest::qWaitFor([&] { return sim.canReadLine(); }, kWaitMs))
    lines << QString::fromUtf8(sim.readLine()).trimmed();
  ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString()
                             << sim.readAllStandardError().toStdString();
  const quint16 port = lines[0].section(':', -1).toUShort();
  ASSERT_NE(port, 0);
  // The order of the two lines is not part of the check. After sorting, "127..." precedes "[::1]",
  // because digits come before the bracket. The port was read from whichever line came first, and
  // both must show it.
  lines.sort();
  EXPECT_EQ(lines, (QStringList{QStringLiteral("listening on 127.0.0.1:%1").arg(port),
                                QStringLiteral("listening on [::1]:%1").arg(port)}));
  std::uint32_t id = 1;
  for (const QHostAddress& via :
       {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
    SimClient client(port, via);
    client.send(request(DavCommand::uptime, DavFlag::get, id));
    ASSERT_GE(client.waitFor(1).size(), 1u) << via.toString().toStdString();
    EXPECT_EQ(client.frames().back().id, id++);
  }
  ::kill(pid_t(sim.processId()), SIGTERM);
  ASSERT_TRUE(sim.waitForFinished(kWaitMs));
  EXPECT_EQ(sim.exitCode(), 0);
}

TEST(SimCommandTest, RejectsBadArgumentsAndBusyPorts) {
  // Holds its port for the whole test, so that the last case finds it taken.
  QTcpServer occupant;
  ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
  // Status 2 stands for arguments that are refused: no address, no port, a port above 65535, a
  // negative uptime. Status 1 is for valid arguments where listening fails.
  const std::pair<QStringList, int> cases[] = {
      {{"sim"}, 2},
      {{"sim", "--listen", "127.0.0.1"}, 2},
      {{"sim", "--listen", "127.0.0.1:70000"}, 2},
      {{"sim", "--listen", "127.0.0.1:0", "--uptime", "-5"}, 2},
      {{"sim", "--listen", QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort())}, 1},
  };
  for (const auto& [args, status] : cases) {
    QProcess sim;
    sim.start(QStringLiteral(QUORL_CLI_PATH), args);
    ASSERT_TRUE(sim.waitForFinished(kWaitMs)) << args.join(' ').toStdString();
    EXPECT_EQ(sim.exitCode(), status) << args.join(' ').toStdString();
    EXPECT_FALSE(sim.readAllStandardError().isEmpty()) << args.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace quorl
