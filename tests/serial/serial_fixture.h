#pragma once
// Test helpers for the serial code: a recorder of a transport's three streams, waits with
// deadlines, and a fixture that puts a pty pair behind a port name of the test serial library.
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "fixtures/fake_serialport.h"
#include "fixtures/transport_calls.h"
#include "models/session_config.h"
#include "transport/serial_transport.h"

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

// Each test starts with a clean serial library and one pty port named "COM7".
class SerialTest : public ::testing::Test {
 protected:
  static constexpr const char* kPortName = "COM7";

  void SetUp() override;
  void TearDown() override;

  static SerialConfig configFor(const std::string& portName = kPortName);
  // Opens the transport and waits for connected; the reader and sampler then run.
  static void openAndWait(SerialTransport& transport, StreamRecorder& recorder);

  std::unique_ptr<fake_serial::PtyPort> port;
};

}  // namespace quorl::test
