/*
 * Gathers what a transport publishes through its status, notice and data signals into lists that
 * tests compare. The constructor makes the connections, so whatever was published earlier is
 * missing. The wait methods and settle() run the event loop, which lets queued publications arrive
 * while a test waits.
 */
#include "serial/stream_recorder.h"

#include <QCoreApplication>

namespace quorl::test {

StreamRecorder::StreamRecorder(BaseTransport& transport) {
  // The handlers hold a pointer to this recorder, so it must stay in place while the transport can
  // still publish.
  QObject::connect(&transport, &BaseTransport::status, &transport, [this](const LinkStatus& s) {
    statuses.push_back(s);
    events << QStringLiteral("status:") + QString::fromUtf8(linkStateName(s.state).data()) +
                  (s.message ? QStringLiteral(":") + *s.message : QString());
  });
  QObject::connect(&transport, &BaseTransport::notice, &transport, [this](const QString& text) {
    notices << text;
    events << QStringLiteral("notice:") + text;
  });
  QObject::connect(&transport, &BaseTransport::data, &transport,
                   [this](const QByteArray& bytes) { data += bytes; });
}

std::vector<LinkState> StreamRecorder::states() const {
  std::vector<LinkState> result;
  for (const auto& s : statuses) result.push_back(s.state);
  return result;
}

std::optional<LinkStatus> StreamRecorder::lastStatus() const {
  if (statuses.empty()) return std::nullopt;
  return statuses.back();
}

bool StreamRecorder::waitForState(LinkState state, int timeoutMs) {
  // Only the latest status counts; a state passed through between two checks is missed.
  return QTest::qWaitFor([&] { return !statuses.empty() && statuses.back().state == state; },
                         timeoutMs);
}

bool StreamRecorder::waitForNotice(const QString& text, int timeoutMs) {
  // A notice received before the call also satisfies this.
  return QTest::qWaitFor([&] { return notices.contains(text); }, timeoutMs);
}

bool StreamRecorder::waitForDataSize(qsizetype size, int timeoutMs) {
  return QTest::qWaitFor([&] { return data.size() >= size; }, timeoutMs);
}

int StreamRecorder::noticeCount(const QString& text) const {
  return static_cast<int>(notices.count(text));
}

void settle() {
  // A few passes of the loop: a publication is delivered on a later pass than the one that
  // made it, and the reader thread's chunks arrive as posted events.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::sendPostedEvents();
}

}  // namespace quorl::test
