/*
 * Gives each serial test a fresh fake library with one pty port, and afterwards checks that no
 * port or port object outlived the test.
 */
#include "serial_fixture.h"

namespace quorl::test {

void SerialTest::SetUp() {
  fake_serial::reset();
  port = std::make_unique<fake_serial::PtyPort>(fake_serial::PortInfo{kPortName, "Test port"});
}

void SerialTest::TearDown() {
  port.reset();
  fake_serial::reset();
  EXPECT_EQ(fake_serial::openPorts(), 0) << "a port was left open";
  EXPECT_EQ(fake_serial::livePortObjects(), 0) << "a port object was not released";
}

SerialConfig SerialTest::configFor(const std::string& portName) {
  SerialConfig config;
  config.portName = portName;
  return config;
}

void SerialTest::openAndWait(SerialTransport& transport, StreamRecorder& recorder) {
  transport.open();
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(recorder.waitForState(LinkState::connected)) << "the port did not open";
}

}  // namespace quorl::test
