/*
 * Turns a transport's signals into containers that tests can inspect, and builds loopback sockets
 * that refuse, stall or reset on demand. Each signal handler appends to its own stream and to the
 * shared event list, and the waits re-check those containers while QTest::qWaitFor runs the event
 * loop. A recorder must be attached before the transport opens, because signals emitted earlier
 * are not replayed.
 */
#include "link_recorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace quorl::test {

LinkRecorder::LinkRecorder(BaseTransport& transport) {
  QObject::connect(&transport, &BaseTransport::status, &transport, [this](const LinkStatus& s) {
    statuses.push_back(s);
    events << QStringLiteral("status:") + QString::fromUtf8(linkStateName(s.state).data());
  });
  QObject::connect(&transport, &BaseTransport::notice, &transport, [this](const QString& text) {
    notices << text;
    events << QStringLiteral("notice:") + text;
  });
  QObject::connect(&transport, &BaseTransport::data, &transport, [this](const QByteArray& bytes) {
    data += bytes;
    events << QStringLiteral("data:") + QString::fromLatin1(bytes);
  });
}

std::vector<LinkState> LinkRecorder::states() const {
  std::vector<LinkState> result;
  for (const auto& s : statuses) result.push_back(s.state);
  return result;
}

std::optional<LinkStatus> LinkRecorder::lastStatus() const {
  if (statuses.empty()) return std::nullopt;
  return statuses.back();
}

bool LinkRecorder::waitForState(LinkState state, int peerCount, int timeoutMs) {
  return QTest::qWaitFor(
      [&] {
        // Only the newest status is examined, so a state that is entered and left between two
        // checks goes unseen; a negative peerCount skips the second condition.
        return !statuses.empty() && statuses.back().state == state &&
               (peerCount < 0 || statuses.back().peerCount == peerCount);
      },
      timeoutMs);
}

bool LinkRecorder::waitForStateCount(LinkState state, int count, int timeoutMs) {
  return QTest::qWaitFor(
      [&] {
        // Counts over the whole history, so states already left still count and none can be missed
        // between checks.
        int seen = 0;
        for (const auto& s : statuses) seen += s.state == state ? 1 : 0;
        return seen >= count;
      },
      timeoutMs);
}

bool LinkRecorder::waitForNotice(const QString& prefix, int timeoutMs) {
  return QTest::qWaitFor([&] { return noticeCount(prefix) > 0; }, timeoutMs);
}

int LinkRecorder::noticeCount(const QString& prefix) const {
  int count = 0;
  for (const auto& n : notices) count += n.startsWith(prefix) ? 1 : 0;
  return count;
}

bool LinkRecorder::waitForData(const QByteArray& expected, int timeoutMs) {
  // Waiting ends on length and equality is judged once afterwards, so wrong or surplus bytes fail
  // without using up the time-out.
  return QTest::qWaitFor([&] { return data.size() >= expected.size(); }, timeoutMs) &&
         data == expected;
}

quint16 refusedPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

namespace {

int connectNonBlocking(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

bool completesWithin(int fd, int ms) {
  pollfd p{fd, POLLOUT, 0};
  // Error and hang-up events also make poll return a positive count, so a refused connect counts
  // as completed.
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

HangingListener::HangingListener() {
  _listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  if (::listen(_listenFd, 0) != 0) return;
  socklen_t len = sizeof addr;
  ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  _port = ntohs(addr.sin_port);
  // Fill the accept queue (never accepted) until a connect stays pending.
  for (int i = 0; i < 16 && !_ready; ++i) {
    const int fd = connectNonBlocking(_port);
    _fillers.push_back(fd);
    // A connect still unfinished after 300 ms shows the queue is full; if all 16 complete, _ready
    // stays false and callers must check it.
    if (!completesWithin(fd, 300)) _ready = true;
  }
}

HangingListener::~HangingListener() {
  for (int fd : _fillers) ::close(fd);
  if (_listenFd >= 0) ::close(_listenFd);
}

void resetConnection(QTcpSocket& socket) {
  // Linger on with zero seconds makes the close discard unsent data and send RST; it must be set
  // before abort(), which gives up the descriptor.
  linger option{1, 0};
  ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
  socket.abort();
}

QByteArray readAtLeast(QTcpSocket& socket, qsizetype size, int timeoutMs) {
  QByteArray bytes;
  QTest::qWaitFor(
      [&] {
        bytes += socket.readAll();
        return bytes.size() >= size;
      },
      timeoutMs);
  return bytes;
}

}  // namespace quorl::test
