// The TCP listener over real loopback sockets: binding, clients in connection order, sends to
// the newest client or to all, drops, closing, and bind failures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixtures/private_hosts.h"
#include "link_recorder.h"
#include "transport/tcp_server_transport.h"

namespace quorl {
namespace {

using test::LinkRecorder;
using test::runSend;
using test::runToEnd;

// Checks a TCP listener end to end by opening it on loopback ports, connecting real client sockets
// and comparing the notices, states and data it reports with exact expected values. A typical test
// builds a config here, attaches a recorder before opening the transport, waits for the listening
// state, reads the chosen port out of the listening notice and then connects clients to it. Waits
// on the recorder come between steps because the results arrive through the Qt event loop. The
// host name test differs: it starts this executable again under a private /etc/hosts and does its
// checks in that child process.
TcpServerConfig listenOn(const std::string& address, quint16 port = 0, bool broadcast = true) {
  TcpServerConfig config;
  config.bindAddress = address;
  config.port = port;
  config.broadcast = broadcast;
  return config;
}

// Takes the text after the last colon, so an IPv6 notice works as well: "Слушаю ::1:5000" gives
// 5000. The first listening notice decides, and 0 means that there was none or that its port did
// not parse.
quint16 boundPort(const LinkRecorder& rec) {
  for (const auto& n : rec.notices)
    if (n.startsWith(QStringLiteral("Слушаю "))) return n.section(':', -1).toUShort();
  return 0;
}

// Connects one client and waits until the transport has reported it.
std::unique_ptr<QTcpSocket> connectClient(LinkRecorder& rec, const QHostAddress& host,
                                          quint16 port) {
  auto socket = std::make_unique<QTcpSocket>();
  // Counted before connecting, so that a notice arriving at any later moment is seen as new. The
  // prefix also matches notices about clients leaving or being dropped, so a caller that expects
  // one of those has to wait for more itself.
  const int before = rec.noticeCount(QStringLiteral("Клиент "));
  socket->connectToHost(host, port);
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. After
  // a timeout the socket is still returned, and the caller's own checks go on.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return rec.noticeCount(QStringLiteral("Клиент ")) > before; }, test::kWaitMs));
  return socket;
}

// The client's local end is the server's remote end, so this gives the name the server uses for
// the client. Call it while the socket is connected, since Qt clears the local address and port on
// disconnecting.
QString nameOf(const QTcpSocket& client) {
  return client.localAddress().toString() + ':' + QString::number(client.localPort());
}

// Numeric forms must come back as an address with an empty host name, with surrounding spaces
// ignored. Empty text and "*" mean the IPv4 wildcard, while "::" means the dual-stack one.
TEST(TcpServerTransportTest, ResolveBindFollowsTheAddressTable) {
  struct Case {
    const char* text;
    QHostAddress address;
    const char* hostName;
  };
  const Case cases[] = {
      {"", QHostAddress(QHostAddress::AnyIPv4), ""},
      {"  0.0.0.0 ", QHostAddress(QHostAddress::AnyIPv4), ""},
      {"*", QHostAddress(QHostAddress::AnyIPv4), ""},
      {"::", QHostAddress(QHostAddress::Any), ""},
      {"192.168.1.20", QHostAddress(QStringLiteral("192.168.1.20")), ""},
      {" ::1", QHostAddress(QHostAddress::LocalHostIPv6), ""},
      {"plc-gateway.local", QHostAddress(), "plc-gateway.local"},
  };
  for (const auto& c : cases) {
    const BindTarget target = TcpServerTransport::_resolveBind(QString::fromUtf8(c.text));
    EXPECT_EQ(target.hostName, QString::fromUtf8(c.hostName)) << c.text;
    // With a host name there is no address to compare yet, because the name still has to be looked
    // up.
    if (target.hostName.isEmpty()) {
      EXPECT_EQ(target.address, c.address) << c.text;
    }
  }
}

TEST(TcpServerTransportTest, PortZeroListensAndNamesTheBoundPort) {
  TcpServerTransport server(listenOn(" 0.0.0.0 "));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening, 0));
  const quint16 port = boundPort(rec);
  ASSERT_NE(port, 0);
  // Comparing the whole list also proves that nothing else was announced, and that the spaces
  // around the configured address are gone from the notice.
  EXPECT_EQ(rec.notices, QStringList{QStringLiteral("Слушаю 0.0.0.0:%1").arg(port)});

  runToEnd(server.open());  // open while listening does nothing
  // Gives anything queued by the second open a chance to arrive before the states are compared; a
  // repeated connecting or listening would show up as an extra entry.
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.states(), (std::vector{LinkState::connecting, LinkState::listening}));

  auto client = connectClient(rec, QHostAddress::LocalHost, port);
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 1));
  runToEnd(server.close());
}

TEST(TcpServerTransportTest, NewestOnlySendsFollowTheConnectionOrder) {
  TcpServerTransport server(listenOn("127.0.0.1", 0, false));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  // Each client is confirmed before the next one connects, which fixes the order that peers() and
  // the newest-only sends are checked against.
  for (int i = 0; i < 3; ++i) {
    clients.push_back(connectClient(rec, QHostAddress::LocalHost, port));
    ASSERT_TRUE(rec.waitForState(LinkState::connected, i + 1));
  }
  EXPECT_EQ(server.peers(), (QStringList{nameOf(*clients[0]), nameOf(*clients[1]),
                                         nameOf(*clients[2])}));
  EXPECT_EQ(rec.notices.last(), QStringLiteral("Клиент ") + nameOf(*clients[2]) +
                                    QStringLiteral(" подключился"));

  EXPECT_EQ(runSend(server, "A").count, 1);
  EXPECT_EQ(test::readAtLeast(*clients[2], 1), QByteArray("A"));
  // Only the newest got "A": after a broadcast the others' first byte is "B".
  server.setConfig(listenOn("127.0.0.1", 0, true));
  // The count is the length of the payload, not the sum over receivers: one byte to three clients
  // still gives 1. The changed broadcast flag applies to this send without reopening, and the
  // clients stay connected.
  EXPECT_EQ(runSend(server, "B").count, 1);
  EXPECT_EQ(test::readAtLeast(*clients[0], 1), QByteArray("B"));
  EXPECT_EQ(test::readAtLeast(*clients[1], 1), QByteArray("B"));
  EXPECT_EQ(test::readAtLeast(*clients[2], 1), QByteArray("B"));

  // The newest leaves: the next newest-only send reaches the second.
  const QString thirdName = nameOf(*clients[2]);
  // The name had to be taken before this call, because a disconnected socket no longer knows its
  // local port.
  clients[2]->disconnectFromHost();
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 2));
  EXPECT_EQ(rec.notices.last(), QStringLiteral("Клиент ") + thirdName + QStringLiteral(" отключился"));
  server.setConfig(listenOn("127.0.0.1", 0, false));
  runSend(server, "C");
  // The second client is now the last in connection order, so it takes over as the newest.
  EXPECT_EQ(test::readAtLeast(*clients[1], 1), QByteArray("C"));
  runSend(server, "D");  // broadcast off still; flip on to prove the first got no "C"
  server.setConfig(listenOn("127.0.0.1", 0, true));
  runSend(server, "E");
  // The first client's last read ended at "B". Had "C" or "D" been sent to it, that byte would be
  // waiting ahead of "E" and the comparison would fail.
  EXPECT_EQ(test::readAtLeast(*clients[0], 1), QByteArray("E"));
  runToEnd(server.close());
}

TEST(TcpServerTransportTest, BroadcastReachesAllAndNeverEchoesClients) {
  TcpServerTransport server(listenOn("127.0.0.1"));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connectClient(rec, QHostAddress::LocalHost, port));
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 3));

  // The wait after this write fixes the order of the two clients' bytes, which the recorder
  // gathers into one stream.
  clients[0]->write("from one");
  ASSERT_TRUE(rec.waitForData("from one"));
  clients[2]->write(" and three");
  ASSERT_TRUE(rec.waitForData("from one and three"));
  EXPECT_EQ(runSend(server, "to all").count, 6);
  // An echo of "from one" or " and three" would already be in the clients' streams ahead of "to
  // all", so this comparison also shows that received data is not passed on to other clients.
  for (auto& client : clients) EXPECT_EQ(test::readAtLeast(*client, 6), QByteArray("to all"));
  runToEnd(server.close());
}

TEST(TcpServerTransportTest, ClientsLeavingChangeThePeerCountAndDropOnce) {
  TcpServerTransport server(listenOn("127.0.0.1"));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);
  auto orderly = connectClient(rec, QHostAddress::LocalHost, port);
  auto reset = connectClient(rec, QHostAddress::LocalHost, port);
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 2));

  test::resetConnection(*reset);  // an error followed by the end of the stream
  // The count falls from 2 to 1 while the state stays connected; only when the last client goes
  // does the state return to listening with 0.
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 1));
  orderly->disconnectFromHost();
  ASSERT_TRUE(rec.waitForState(LinkState::listening, 0));
  // Lets a late second report of the same departure arrive, so that the count below would catch
  // it.
  QCoreApplication::processEvents();
  // Two arrivals and two departures make 4. Reporting the reset client once for its error and
  // again for the end of its stream would make 5.
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Клиент ")), 4) << rec.notices.join('|').toStdString();
  EXPECT_TRUE(server.peers().isEmpty());
  EXPECT_EQ(runSend(server, "x").error, QStringLiteral("Нет подключённых клиентов"));
  runToEnd(server.close());
}

TEST(TcpServerTransportTest, CloseWithClientsOnlyAnnouncesTheStop) {
  TcpServerTransport server(listenOn("127.0.0.1"));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);
  auto a = connectClient(rec, QHostAddress::LocalHost, port);
  auto b = connectClient(rec, QHostAddress::LocalHost, port);
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 2));
  // Marks where the notices of the close begin, so that the comparison below leaves out those of
  // the two clients connecting.
  const int noticesBefore = int(rec.notices.size());

  runToEnd(server.close());
  ASSERT_TRUE(rec.waitForState(LinkState::idle));
  // The stop notice must be the only one: clients closed by the server itself get no departure
  // notice of their own.
  EXPECT_EQ(rec.notices.mid(noticesBefore), QStringList{QStringLiteral("Сервер остановлен")});
  // The client sockets live in this thread too, so they learn of the close only while the event
  // loop runs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return a->state() == QAbstractSocket::UnconnectedState &&
                                           b->state() == QAbstractSocket::UnconnectedState; },
                              test::kWaitMs));
  QTcpSocket late;
  late.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_FALSE(late.waitForConnected(2000)) << "the port should be free after close";
}

TEST(TcpServerTransportTest, BindFailuresAreReportedWithTheirDescription) {
  // Holds its port for the whole loop, so the first case meets a port that really is taken.
  QTcpServer occupant;
  ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
  const std::pair<std::string, quint16> cases[] = {
      {"127.0.0.1", occupant.serverPort()},  // port in use
      {"192.0.2.1", 0},                      // address not on this machine
      {"no-such-host.invalid", 0},           // host name not found
  };
  for (const auto& [address, port] : cases) {
    TcpServerTransport server(listenOn(address, port));
    LinkRecorder rec(server);
    // Longer than the default wait, since the host name case depends on a lookup that may be slow
    // to fail.
    runToEnd(server.open(), 15000);
    ASSERT_TRUE(rec.waitForState(LinkState::error, -1, 15000)) << address;
    // A status without a message becomes an empty string here, so it fails the next check with the
    // address in the output.
    const QString description = rec.statuses.back().message.value_or(QString());
    EXPECT_FALSE(description.isEmpty()) << address;
    // The notice must carry the same description as the error status, and a failed open must
    // announce nothing besides it.
    EXPECT_EQ(rec.notices, QStringList{QStringLiteral("Не удалось занять порт: ") + description})
        << address;
    EXPECT_EQ(runSend(server, "x").error, QStringLiteral("Нет подключённых клиентов"));
  }
}

// The forms of /etc/hosts a listener meets, each with a name that has one address of this machine
// and one that is not.
struct HostsForm {
  const char* name;
  std::string text;
  // Tells whether localhost also leads to ::1 under this form, and so whether one bind by name has
  // to open two listening addresses.
  bool localhostHasIpv6;
};
const std::string kMixedName = "127.0.0.1\tlistener-mixed.test\n192.0.2.1\tlistener-mixed.test\n";
// Must stay below kMixedName: both are built at start-up in order of definition, and these texts
// are joined from it.
const HostsForm kHostsForms[] = {
    {"ipv4-only", test::kHostsLocalhostIpv4Only + kMixedName, false},
    {"debian-installer", test::kHostsDebianInstaller + kMixedName, true},
};
// Unset, the host name test acts as the parent and starts the children; set, it names the form
// whose checks the child runs.
constexpr const char* kHostsFormVariable = "QUORL_TEST_HOSTS_FORM";

// Sorted because a name with several addresses may be announced in any order; the caller sorts its
// expected list the same way.
QStringList listeningNotices(const LinkRecorder& rec) {
  QStringList found;
  for (const auto& n : rec.notices)
    if (n.startsWith(QStringLiteral("Слушаю "))) found << n;
  found.sort();
  return found;
}

// The body, run inside a mount namespace whose /etc/hosts is `form`.
void listenUnderHostsForm(const HostsForm& form) {
  QFile hosts(QStringLiteral("/etc/hosts"));
  ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
  // Stops before any listener is opened if the child sees the machine's own hosts file, as the
  // results would then depend on that machine.
  ASSERT_EQ(hosts.readAll().toStdString(), form.text) << "the private /etc/hosts is not in place";

  const QHostAddress v4(QHostAddress::LocalHost);
  const QHostAddress v6(QHostAddress::LocalHostIPv6);
  struct Case {
    std::string bind;
    std::vector<QString> shown;  // the addresses of the "Слушаю" notices
    // The addresses the clients connect through, one client per entry and in this order; an
    // address may appear more than once.
    std::vector<QHostAddress> reachableVia;
  };
  std::vector<Case> cases = {
      {"::1", {"::1"}, {v6}},
      {"::", {"::"}, {v6, v4}},
      {"*", {"0.0.0.0"}, {v4}},
      {"listener-mixed.test", {"127.0.0.1"}, {v4}},
  };
  if (form.localhostHasIpv6) {
    // Going IPv4, IPv6 and back to IPv4 mixes the clients of the two listening addresses, so the
    // peer order checked below must be the order across both, not one address after the other.
    cases.push_back({"localhost", {"127.0.0.1", "::1"}, {v4, v6, v4}});
  } else {
    cases.push_back({"localhost", {"127.0.0.1"}, {v4}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bind);
    TcpServerTransport server(listenOn(c.bind));
    LinkRecorder rec(server);
    runToEnd(server.open());
    ASSERT_TRUE(rec.waitForState(LinkState::listening));
    const quint16 port = boundPort(rec);
    ASSERT_NE(port, 0);
    QStringList expected;
    // Built with a single port for all the addresses, so a name with two of them must listen on
    // the same port number on both, even though port 0 was asked for.
    for (const auto& shown : c.shown) expected << QStringLiteral("Слушаю %1:%2").arg(shown).arg(port);
    expected.sort();
    EXPECT_EQ(listeningNotices(rec), expected) << rec.notices.join('|').toStdString();
    EXPECT_EQ(server.boundAddresses().size(), qsizetype(c.shown.size()));
    if (c.bind == "listener-mixed.test") {
      EXPECT_EQ(rec.noticeCount(QStringLiteral("Адрес пропущен: 192.0.2.1: ")), 1)
          << rec.notices.join('|').toStdString();
    }

    // Clients from every listening address are one list: each is counted, named, heard and
    // reached by a broadcast.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const auto& via : c.reachableVia) {
      clients.push_back(connectClient(rec, via, port));
      ASSERT_TRUE(rec.waitForState(LinkState::connected, int(clients.size())))
          << via.toString().toStdString();
    }
    // (An IPv4 client of the dual-stack wildcard has its IPv4-mapped IPv6 address.)
    ASSERT_EQ(server.peers().size(), qsizetype(clients.size()));
    // Only the port is compared, as the address part may be written differently on the two sides.
    for (size_t i = 0; i < clients.size(); ++i) {
      EXPECT_TRUE(server.peers()[qsizetype(i)].endsWith(QStringLiteral(":%1").arg(clients[i]->localPort())))
          << server.peers().join('|').toStdString();
    }
    QByteArray heard;
    for (size_t i = 0; i < clients.size(); ++i) {
      // Three clients send "0;", "1;" and "2;". Waiting for the growing total after each write
      // makes the expected stream exactly "0;1;2;".
      const QByteArray piece = QByteArray::number(qulonglong(i)) + ';';
      clients[i]->write(piece);
      heard += piece;
      EXPECT_TRUE(rec.waitForData(heard)) << rec.data.toStdString();
    }
    EXPECT_EQ(runSend(server, "all").count, 3);
    for (auto& client : clients) EXPECT_EQ(test::readAtLeast(*client, 3), QByteArray("all"));
    clients.front()->disconnectFromHost();
    // With three clients 2 are left and the state stays connected; with one client 0 are left and
    // the state falls back to listening.
    const int left = int(clients.size()) - 1;
    EXPECT_TRUE(rec.waitForState(left > 0 ? LinkState::connected : LinkState::listening, left));
    runToEnd(server.close());
    EXPECT_TRUE(rec.waitForNotice(QStringLiteral("Сервер остановлен")));
    EXPECT_TRUE(server.boundAddresses().isEmpty());
  }

  // Needs a name with two addresses, so it runs only for the form that gives localhost both.
  if (form.localhostHasIpv6) {
    // A fixed port another program holds on one of the addresses fails the whole bind, and
    // leaves nothing listening on the others.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    TcpServerTransport server(listenOn("localhost", occupant.serverPort()));
    LinkRecorder rec(server);
    runToEnd(server.open());
    ASSERT_TRUE(rec.waitForState(LinkState::error));
    EXPECT_EQ(rec.notices.size(), 1);
    EXPECT_TRUE(rec.notices.value(0).startsWith(QStringLiteral("Не удалось занять порт: ")))
        << rec.notices.join('|').toStdString();
    // The transport is still alive here, so this bind succeeds only if the failed open released
    // ::1 itself rather than leaving it to the destructor.
    QTcpServer free6;
    EXPECT_TRUE(free6.listen(QHostAddress::LocalHostIPv6, occupant.serverPort()))
        << "::1 stayed bound after the failed open: " << free6.errorString().toStdString();
  }
}

// Runs under each form of /etc/hosts: this executable starts itself again with that form as its
// /etc/hosts (fixtures/private_hosts.h) and runs this test there.
TEST(TcpServerTransportTest, ListensOnIpv6AnyAndHostNames) {
  const QString formName = qEnvironmentVariable(kHostsFormVariable);
  if (!formName.isEmpty()) {
    for (const auto& form : kHostsForms)
      if (formName == QLatin1String(form.name)) return listenUnderHostsForm(form);
    // An unknown name must end the test here. Falling through would make the child act as a parent
    // and start children of its own.
    FAIL() << "unknown /etc/hosts form " << formName.toStdString();
  }
  const QString unavailable = test::privateHostsUnavailable();
  ASSERT_TRUE(unavailable.isEmpty()) << unavailable.toStdString();

  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Limits the child to this one test, taking the names from the running test so that renaming it
  // needs no change here.
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& form : kHostsForms) {
    SCOPED_TRACE(form.name);
    const QString hostsPath = dir.filePath(QString::fromUtf8(form.name));
    QFile hosts(hostsPath);
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
    hosts.write(form.text.c_str());
    // Flushes the text to disk before the child starts and reads it.
    hosts.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kHostsFormVariable, QString::fromUtf8(form.name));
    // Otherwise the child would write its report to the same place as the parent and could
    // overwrite it.
    env.remove(QStringLiteral("GTEST_OUTPUT"));
    child.setProcessEnvironment(env);
    // Brings the error stream into the output as well, so a failure shown by the parent includes
    // what the child printed there.
    child.setProcessChannelMode(QProcess::MergedChannels);
    test::runWithHostsFile(child, hostsPath, QCoreApplication::applicationFilePath(), {filter});
    child.start();
    ASSERT_TRUE(child.waitForFinished(120000)) << child.errorString().toStdString();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough, since a run whose filter matches nothing can also end
    // with 0. This line proves that one test really ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
  }
}

TEST(TcpServerTransportTest, DisposeStopsAndThenStaysSilent) {
  TcpServerTransport server(listenOn("127.0.0.1"));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);
  auto client = connectClient(rec, QHostAddress::LocalHost, port);
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 1));
  runToEnd(server.dispose());
  ASSERT_TRUE(rec.waitForState(LinkState::idle));
  // A copy of everything recorded up to the stop. Neither the client's late bytes nor another open
  // may add to it after dispose.
  const auto events = rec.events;
  client->write("late");
  runToEnd(server.open());
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.events, events);
  EXPECT_EQ(rec.notices.last(), QStringLiteral("Сервер остановлен"));
}

// Idle connections cannot lock the device out: at the bound on clients a new client is let in
// in place of the one that has sent nothing for the longest time (not simply the oldest), which
// is dropped with a notice.
TEST(TcpServerTransportTest, AtTheClientBoundANewClientTakesTheLongestIdlePlace) {
  TcpServerTransport server(listenOn("127.0.0.1", 0, false));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);

  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < TcpServerTransport::kMaxClients; ++i)
    clients.push_back(connectClient(rec, QHostAddress::LocalHost, port));
  ASSERT_TRUE(rec.waitForState(LinkState::connected, TcpServerTransport::kMaxClients));
  // The first client to connect has spoken since; the second has been silent the longest.
  clients[0]->write("a");
  ASSERT_TRUE(rec.waitForData("a"));
  // Leaves clients[1] as the longest silent: the two on either side of it have now spoken, and the
  // rest connected later.
  clients[2]->write("b");
  ASSERT_TRUE(rec.waitForData("ab"));
  // Taken while the client is still connected, because its socket loses the name once it is
  // dropped.
  const QString idlest = nameOf(*clients[1]);

  const int before = rec.notices.size();
  auto newcomer = connectClient(rec, QHostAddress::LocalHost, port);
  // connectClient may already return on the notice about the dropped client, which has the same
  // prefix, so both notices are waited for here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rec.notices.size() >= before + 2; }, test::kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return newcomer->state() == QAbstractSocket::ConnectedState; }, test::kWaitMs));
  const QString name = nameOf(*newcomer);
  // The drop is announced before the arrival that caused it. The number 64 is written out in the
  // text, so a change of kMaxClients has to be repeated here.
  EXPECT_EQ(rec.notices.mid(before),
            (QStringList{QStringLiteral("Клиент ") + idlest +
                             QStringLiteral(" отключён: уже подключено 64 клиента, а он дольше "
                                            "всех ничего не присылал; место отдано клиенту ") +
                             name,
                         QStringLiteral("Клиент ") + name + QStringLiteral(" подключился")}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return clients[1]->state() == QAbstractSocket::UnconnectedState; }, test::kWaitMs))
      << "the idlest client is closed";
  // One out and one in leaves the count at the bound, and the newcomer stands last in the peer
  // order.
  ASSERT_TRUE(rec.waitForState(LinkState::connected, TcpServerTransport::kMaxClients));
  const QStringList peers = server.peers();
  EXPECT_EQ(peers.size(), TcpServerTransport::kMaxClients);
  EXPECT_FALSE(peers.contains(idlest));
  EXPECT_TRUE(peers.contains(nameOf(*clients[0])));
  EXPECT_EQ(peers.back(), name);

  // The newcomer is served both ways: a send goes to it (the newest), its bytes are received.
  EXPECT_EQ(runSend(server, "hello").count, 5);
  EXPECT_EQ(test::readAtLeast(*newcomer, 5), QByteArray("hello"));
  newcomer->write("c");
  // The recorder's stream goes on from the earlier "ab", so the newcomer's byte makes it "abc".
  EXPECT_TRUE(rec.waitForData("abc"));
  EXPECT_EQ(clients[0]->state(), QAbstractSocket::ConnectedState);
  runToEnd(server.close());
}

// A client that never reads is dropped once its unsent bytes pass the send queue's bound, while
// the listener carries on.
TEST(TcpServerTransportTest, ClientThatNeverReadsIsDroppedAtTheQueueBound) {
  TcpServerTransport server(listenOn("127.0.0.1"));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);

  // A client that never reads, with a small receive buffer; sends go to the newest only.
  const int sink = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sink, 0);
  // Keeps the kernel's share of the unread data small. It is set before connecting so that it
  // applies from the start of the connection.
  const int small = 4096;
  ::setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Can block without the event loop running: the kernel completes the connection for a listening
  // socket before the server accepts it.
  ASSERT_EQ(::connect(sink, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(rec.waitForState(LinkState::connected, 1));
  // The server's own name for the client, as a plain descriptor cannot be passed to nameOf.
  const QString sinkName = server.peers().value(0);
  server.setConfig(listenOn("127.0.0.1", 0, false));
  const QByteArray block(256 * 1024, 'z');
  const QString dropped = QStringLiteral("Клиент ") + sinkName + QStringLiteral(" отключён: ");
  qint64 sent = 0;
  // The limit of 64 MiB, or 256 blocks of 256 KiB, ends the loop if the drop never comes, and the
  // wait below then reports the failure.
  while (rec.noticeCount(dropped) == 0 && sent < 64 * 1024 * 1024) {
    const auto result = runSend(server, block);
    if (!result.error.isEmpty()) break;  // the drop already happened
    sent += result.count;
    // Lets the transport write to the socket and report the drop between sends.
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(rec.waitForNotice(dropped)) << "sent " << sent << " bytes to a client that never reads";
  EXPECT_EQ(rec.notices.last(),
            dropped + QStringLiteral("не забирает данные (в очереди больше 4 МБ)"));
  // Leaves room above the queue's 4 MB for what the kernel's socket buffers take, yet stays at
  // half of the loop's limit.
  EXPECT_LT(sent, 32 * 1024 * 1024) << "the queue is bounded, not the whole stream";
  ASSERT_TRUE(rec.waitForState(LinkState::listening, 0));
  ::close(sink);
  runToEnd(server.close());
}

// Running out of descriptors stops accepting for a moment, not for good: the waiting client is
// accepted once descriptors are free again.
TEST(TcpServerTransportTest, AcceptingResumesAfterRunningOutOfDescriptors) {
  TcpServerTransport server(listenOn("127.0.0.1"));
  LinkRecorder rec(server);
  runToEnd(server.open());
  ASSERT_TRUE(rec.waitForState(LinkState::listening));
  const quint16 port = boundPort(rec);
  // Created while descriptors are still to be had; once the limit is reached this process could
  // not open it.
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> fillers;
  {
    // Lower the limit just above the descriptors in use and take every one that is left.
    int highest = 0;
    for (const auto& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
      highest = std::max(highest, entry.toInt());
    rlimit low = saved;
    // The highest descriptor plus 32 keeps the filling short: with 20 as the highest, the limit is
    // 52 and the last usable descriptor is 51. The minimum keeps the limit from being raised above
    // its old value.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, rlim_t(highest) + 32);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Duplicates the client socket until dup fails, which means that no descriptor is left for the
    // server to accept with.
    for (int fd; (fd = ::dup(client)) >= 0;) fillers.push_back(fd);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Needs no new descriptor on this side and completes in the kernel, so the client is connected
  // and waiting while the server's accept fails.
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The result is kept rather than asserted on the spot: an early return would leave the limit
  // lowered and the fillers open for the tests that follow.
  const bool failureSeen = rec.waitForNotice(QStringLiteral("Не удалось принять клиента: "));
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(connected, 0);
  ASSERT_TRUE(failureSeen) << rec.notices.join('|').toStdString();

  EXPECT_TRUE(rec.waitForState(LinkState::connected, 1)) << rec.notices.join('|').toStdString();
  // One notice for the whole shortage, so the listener must not report every failed attempt while
  // descriptors are missing.
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Не удалось принять клиента: ")), 1)
      << rec.notices.join('|').toStdString();
  EXPECT_EQ(rec.noticeCount(QStringLiteral("Клиент ")), 1);
  ::close(client);
  runToEnd(server.close());
}

}  // namespace
}  // namespace quorl
