#pragma once
// Test helpers for transports: a recorder of the three streams, waits with deadlines, and
// loopback peers that refuse, hang or answer.
#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <optional>
#include <vector>

#include "fixtures/transport_calls.h"
#include "transport/transport.h"

namespace quorl::test {

constexpr int kWaitMs = 5000;  // deadline for anything that should happen at once on loopback

// Everything a transport published, in delivery order.
class LinkRecorder {
 public:
  explicit LinkRecorder(BaseTransport& transport);

  std::vector<LinkStatus> statuses;
  QStringList notices;
  QByteArray data;
  QStringList events;  // "status:connecting", "notice:…", "data:…" in delivery order

  std::vector<LinkState> states() const;
  std::optional<LinkStatus> lastStatus() const;
  // Waits until the last published state is `state` (and, when given, the peer count).
  bool waitForState(LinkState state, int peerCount = -1, int timeoutMs = kWaitMs);
  // Waits until `count` statuses of `state` have been published.
  bool waitForStateCount(LinkState state, int count, int timeoutMs = kWaitMs);
  bool waitForNotice(const QString& prefix, int timeoutMs = kWaitMs);
  int noticeCount(const QString& prefix) const;
  bool waitForData(const QByteArray& expected, int timeoutMs = kWaitMs);
};

// A loopback port on which nothing listens: connections to it are refused.
quint16 refusedPort();

// A loopback listener whose accept queue is full, so a further connect neither completes nor
// fails: the SYN goes unanswered.
class HangingListener {
 public:
  HangingListener();
  ~HangingListener();
  quint16 port() const { return _port; }
  bool ready() const { return _ready; }

 private:
  int _listenFd = -1;
  std::vector<int> _fillers;
  quint16 _port = 0;
  bool _ready = false;
};

// Closes a connected socket with a reset (RST) instead of an orderly close.
void resetConnection(QTcpSocket& socket);

// Reads from `socket` until it holds at least `size` bytes or the deadline passes.
QByteArray readAtLeast(QTcpSocket& socket, qsizetype size, int timeoutMs = kWaitMs);

}  // namespace quorl::test
