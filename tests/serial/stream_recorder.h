#pragma once
// A recorder of a transport's three streams, with waits that have deadlines.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>
#include <vector>

#include "transport/transport.h"

namespace quorl::test {

constexpr int kSerialWaitMs = 5000;  // deadline for what should happen at once over a pty

// Everything a transport published, in delivery order.
class StreamRecorder {
 public:
  explicit StreamRecorder(BaseTransport& transport);

  std::vector<LinkStatus> statuses;
  QStringList notices;
  QByteArray data;
  QStringList events;  // "status:error:<message>", "notice:…" in delivery order (data left out)

  std::vector<LinkState> states() const;
  std::optional<LinkStatus> lastStatus() const;
  bool waitForState(LinkState state, int timeoutMs = kSerialWaitMs);
  bool waitForNotice(const QString& text, int timeoutMs = kSerialWaitMs);
  bool waitForDataSize(qsizetype size, int timeoutMs = kSerialWaitMs);
  int noticeCount(const QString& text) const;
};

// Lets the event loop run until nothing more is published for a moment; for checking that
// something did NOT happen after a condition that was waited for.
void settle();

}  // namespace quorl::test
