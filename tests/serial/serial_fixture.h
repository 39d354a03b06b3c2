#pragma once
// A fixture that puts a pty pair behind a port name of the test serial library.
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
#include "serial/stream_recorder.h"
#include "fixtures/transport_calls.h"
#include "models/session_config.h"
#include "transport/serial_transport.h"

namespace quorl::test {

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
