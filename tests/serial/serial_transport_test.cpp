// The serial transport over a pty pair behind the test serial library: opening and its failures,
// line settings, bytes both ways, modem lines, break, RTS/DTR, write limits, read errors, hot
// unplug and closing.
#include <libserialport.h>

#include <QRegularExpression>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "serial_fixture.h"

namespace quorl::test {
namespace {

using fake_serial::Call;

// Fills the buffer with bytes that show their position. Multiplying by 7 gives a sequence that
// repeats after 256 bytes, and i / 251 shifts it by one every 251 bytes, so neighbouring 256-byte
// blocks differ: byte 0 is 0, byte 1 is 7, and byte 256 is (1792 + 1) & 0xFF = 1, not 0. A lost,
// repeated or swapped block then breaks the comparison.
QByteArray pattern(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Copies by length, so the zero bytes that pattern() produces survive and the result can be
// compared with what the device end read.
std::string asString(const QByteArray& bytes) { return bytes.toStdString(); }

TEST_F(SerialTest, EmptyPortNameFailsWithoutTouchingTheLibrary) {
  SerialTransport transport(configFor(""));
  // The recorder has to be connected before open(), or the first status could be missed.
  StreamRecorder recorder(transport);
  runToEnd(transport.open());
  ASSERT_TRUE(recorder.waitForState(LinkState::error));
  settle();
  // The whole event list is compared, so a "connecting" status before the error would fail the
  // test too.
  EXPECT_EQ(recorder.events, QStringList{"status:error:Не выбран COM-порт"});
  EXPECT_EQ(fake_serial::callCount(Call::any), 0);
}

TEST_F(SerialTest, OpensConfiguresAndAnnounces) {
  SerialConfig config = configFor();
  config.baudRate = 19200;
  config.dataBits = 7;
  config.parity = ParityMode::even;
  config.stopBits = 2;
  SerialTransport transport(config);
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);
  // 7 data bits, even parity and 2 stop bits are written as 7E2 in the notice.
  ASSERT_TRUE(recorder.waitForNotice("Порт COM7 открыт · COM7 · 19200 · 7E2"));
  EXPECT_EQ(recorder.states(), (std::vector{LinkState::connecting, LinkState::connected}));
  EXPECT_TRUE(transport.isOpen());
  EXPECT_EQ(fake_serial::openPorts(), 1);

  // Reads the settings back from the port, so a value that is announced but not applied fails
  // here.
  const fake_serial::LineSettings now = fake_serial::lineSettings(kPortName);
  EXPECT_EQ(now.baudRate, 19200);
  EXPECT_EQ(now.bits, 7);
  EXPECT_EQ(now.parity, SP_PARITY_EVEN);
  EXPECT_EQ(now.stopBits, 2);

  // A second open while open does nothing.
  runToEnd(transport.open());
  settle();
  // Still just connecting and connected, both from the first opening.
  EXPECT_EQ(recorder.statuses.size(), 2u);
  EXPECT_EQ(fake_serial::callCount(Call::open), 1);
}

// What one configuration passes to the library: DTR and RTS only without flow control.
struct LineCase {
  // Becomes the suffix of the generated test's name, where gtest accepts only letters, digits and
  // underscores.
  const char* name;
  FlowControlMode flow;
  bool dtr;
  bool rts;
  fake_serial::LineSettings expected;  // the lines of the configuration passed to sp_set_config
};

class SerialLineTest : public SerialTest, public ::testing::WithParamInterface<LineCase> {};

// Each case looks at the configuration handed to the library, because a line the transport leaves
// alone is visible there as -1.
TEST_P(SerialLineTest, AppliesHandshakeLinesOnlyWithoutFlowControl) {
  const LineCase& c = GetParam();
  SerialConfig config = configFor();
  config.flowControl = c.flow;
  config.dtr = c.dtr;
  config.rts = c.rts;
  SerialTransport transport(config);
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);

  const auto applied = fake_serial::appliedConfigs(kPortName);
  // Opening makes a single sp_set_config call, so rate, framing and handshake lines arrive
  // together and front() is the complete result.
  ASSERT_EQ(applied.size(), 1u);
  const fake_serial::LineSettings& passed = applied.front();
  EXPECT_EQ(passed.baudRate, 115200);
  EXPECT_EQ(passed.bits, 8);
  EXPECT_EQ(passed.parity, SP_PARITY_NONE);
  EXPECT_EQ(passed.stopBits, 1);
  EXPECT_EQ(passed.rts, c.expected.rts);
  EXPECT_EQ(passed.cts, c.expected.cts);
  EXPECT_EQ(passed.dtr, c.expected.dtr);
  EXPECT_EQ(passed.dsr, c.expected.dsr);
  EXPECT_EQ(passed.xonXoff, c.expected.xonXoff);
}

// Fields: baud, bits, parity, stop (unchecked here), rts, cts, dtr, dsr, xonXoff; -1 = not set.
INSTANTIATE_TEST_SUITE_P(
    Flow, SerialLineTest,
    ::testing::Values(
        LineCase{"NoneDtrOffRtsOn", FlowControlMode::none, false, true,
                 {-1, -1, -1, -1, SP_RTS_ON, SP_CTS_IGNORE, SP_DTR_OFF, SP_DSR_IGNORE,
                  SP_XONXOFF_DISABLED}},
        LineCase{"NoneDtrOnRtsOff", FlowControlMode::none, true, false,
                 {-1, -1, -1, -1, SP_RTS_OFF, SP_CTS_IGNORE, SP_DTR_ON, SP_DSR_IGNORE,
                  SP_XONXOFF_DISABLED}},
        LineCase{"RtsCtsLeavesDtrAlone", FlowControlMode::rtsCts, false, false,
                 {-1, -1, -1, -1, SP_RTS_FLOW_CONTROL, SP_CTS_FLOW_CONTROL, -1, SP_DSR_IGNORE,
                  SP_XONXOFF_DISABLED}},
        LineCase{"DtrDsrLeavesRtsAlone", FlowControlMode::dtrDsr, false, false,
                 {-1, -1, -1, -1, -1, SP_CTS_IGNORE, SP_DTR_FLOW_CONTROL, SP_DSR_FLOW_CONTROL,
                  SP_XONXOFF_DISABLED}},
        LineCase{"XonXoffLeavesBothAlone", FlowControlMode::xonXoff, false, false,
                 {-1, -1, -1, -1, -1, SP_CTS_IGNORE, -1, SP_DSR_IGNORE, SP_XONXOFF_INOUT}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialTest, NewSettingsWhileOpenReconfigureWithoutClosing) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);
  SerialConfig::Changes changes;
  changes.baudRate = 9600;
  // copyWith() replaces only the fields set in changes, so the new configuration differs from the
  // current one in its rate alone.
  transport.setConfig(transport.config().copyWith(changes));
  // The port may take the new rate after setConfig() has returned, so the test polls it instead of
  // reading it once.
  ASSERT_TRUE(QTest::qWaitFor([] { return fake_serial::lineSettings(kPortName).baudRate == 9600; },
                              kSerialWaitMs));
  // One configuration comes from opening and one from setConfig().
  EXPECT_EQ(fake_serial::appliedConfigs(kPortName).size(), 2u);
  EXPECT_EQ(fake_serial::callCount(Call::close), 0);
  EXPECT_EQ(fake_serial::callCount(Call::open), 1);
  EXPECT_TRUE(transport.isOpen());
  EXPECT_EQ(transport.config().baudRate, 9600);
}

TEST_F(SerialTest, BytesFlowBothWaysInOrder) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);

  // A burst from the device far larger than one read, in one go.
  const QByteArray burst = pattern(1 << 20);
  ASSERT_TRUE(port->writeFromDevice(asString(burst)));
  // The wait is satisfied by 1,048,576 bytes or more; the comparison after it catches damaged,
  // reordered or surplus bytes.
  ASSERT_TRUE(recorder.waitForDataSize(burst.size(), 20'000));
  EXPECT_EQ(recorder.data, burst);

  // Sends made one after another, small and large, reach the device in that order. The device
  // reads on this thread while the writes run on the port thread.
  QByteArray sent;
  // Piece i is its number followed by 200 + i copies of one letter: piece 3 is "3" and then 203
  // times 'd'. The 20 pieces make 4,220 bytes, and with the 300,000-byte block sent after piece 10
  // the device must read 304,220.
  for (int i = 0; i < 20; ++i) {
    const QByteArray piece = QByteArray::number(i) + QByteArray(200 + i, char('a' + i % 26));
    sent += piece;
    // The result is not awaited, so further sends can queue up while earlier ones are still being
    // written.
    transport.send(piece);
    if (i == 10) {
      const QByteArray big = pattern(300'000);
      sent += big;
      transport.send(big);
    }
  }
  EXPECT_EQ(port->readAtDevice(static_cast<std::size_t>(sent.size()), std::chrono::seconds(20)),
            asString(sent));
  // This send is awaited, and its count covers its own 3 bytes, not the ones sent before it.
  const SendResult last = runSend(transport, "end");
  EXPECT_EQ(last.count, 3);
  EXPECT_EQ(port->readAtDevice(3, std::chrono::seconds(5)), "end");
  // Nothing in this test overrides the write time-out, so this pins the transport's default of 2
  // seconds.
  EXPECT_EQ(fake_serial::lastWriteTimeoutMs(), 2000u);
}

// Starts a send and leaves it running; its outcome lands in the returned slot.
std::shared_ptr<std::optional<SendResult>> startSend(BaseTransport& transport, QByteArray bytes) {
  // The slot is filled after success and after a TransportStateError alike, so has_value() means
  // that the send has ended, not that it worked; the error text tells the two apart. Shared
  // ownership keeps the slot alive for the coroutine even if the caller drops its copy.
  auto slot = std::make_shared<std::optional<SendResult>>();
  // Everything is passed as a parameter because parameters are stored in the coroutine frame,
  // while captures would live in the temporary lambda, which is gone once this statement ends. The
  // transport is held by reference only, so it must outlive the send.
  [](BaseTransport& t, QByteArray b, std::shared_ptr<std::optional<SendResult>> out) -> QCoro::Task<> {
    SendResult r;
    try {
      r.count = co_await t.send(b);
    } catch (const TransportStateError& e) {
      r.error = e.text();
    }
    *out = r;
  }(transport, std::move(bytes), slot);
  return slot;
}

TEST_F(SerialTest, WriteLimitsAndFailures) {
  SerialTransport closed(configFor());
  // A send on a port that was never opened ends with an error text instead of waiting for a
  // connection.
  EXPECT_EQ(runSend(closed, "x").error, "Порт не открыт");

  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);

  // The device reads nothing: the write stops at its time-out, and the send fails saying how
  // much went out.
  transport.setWriteTimeoutForTesting(std::chrono::milliseconds(200));
  // 900 * 1024 is 921,600, the total named in the message below, so the two must be changed
  // together. The size must also exceed what the pty can buffer unread, or the send would
  // complete.
  const QByteArray tooMuch = pattern(900 * 1024);
  const SendResult partial = runSend(transport, tooMuch);
  const QRegularExpression shortWrite(
      QStringLiteral("^Порт не принял данные за 200 мс: передано (\\d+) из 921600 байт$"));
  const QRegularExpressionMatch match = shortWrite.match(partial.error);
  ASSERT_TRUE(match.hasMatch()) << partial.error.toStdString() << " / count " << partial.count;
  // The reported amount must lie strictly between nothing and everything, which shows that the
  // message carries a real partial count.
  EXPECT_GT(match.captured(1).toLongLong(), 0);
  EXPECT_LT(match.captured(1).toLongLong(), tooMuch.size());
  EXPECT_EQ(fake_serial::lastWriteTimeoutMs(), 200u);

  // A failed write: the system's text, or the library's own in Russian when it gives none.
  fake_serial::failNext(Call::blockingWrite, EIO);
  EXPECT_EQ(runSend(transport, "abc").error, "Input/output error");
  // failNext() affects one call, so each injected failure meets the send right after it. Error 0
  // means that the system gave no reason, which selects the library's generic text.
  fake_serial::failNext(Call::blockingWrite, 0);
  EXPECT_EQ(runSend(transport, "abc").error, "Ошибка библиотеки COM-портов: вызов не удался");
  // Neither the time-out nor a failed write closes the port.
  EXPECT_TRUE(transport.isOpen());
}

TEST_F(SerialTest, WriteQueueIsBoundedWhileTheDeviceDoesNotDrain) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);
  // This must outlast the refused send below, or the first write could give up before the device
  // starts reading.
  transport.setWriteTimeoutForTesting(std::chrono::milliseconds(4000));

  // The device reads nothing yet: the first write blocks on the port, the second waits behind
  // it. Together they come near the bound.
  const QByteArray first = pattern(700 * 1024);
  // Dropping the first byte makes this block start with 7 instead of 0, so the two blocks cannot
  // be mistaken for each other. The sizes add up to 716,800 + 307,199 = 1,023,999 bytes.
  const QByteArray second = pattern(300 * 1024).right(300 * 1024 - 1);
  // Guards the setup: if the limit were lowered below this sum, the second send could be refused
  // and the test would no longer show what it is meant to.
  ASSERT_LE(first.size() + second.size(), SerialTransport::kWriteQueueLimitBytes);
  auto firstDone = startSend(transport, first);
  auto secondDone = startSend(transport, second);

  // One more would pass the bound: it fails at once instead of queueing.
  const SendResult refused = runSend(transport, QByteArray(64 * 1024, 'x'), 1000);
  // The refused 65,536 bytes would have brought the total to 1,089,535.
  EXPECT_EQ(refused.error, "Очередь отправки переполнена: порт не успевает передавать");
  EXPECT_FALSE(firstDone->has_value()) << "the refusal did not wait for the writes ahead";

  // The device drains: both queued writes complete whole and in order, and the queue takes
  // new sends again.
  const std::string got = port->readAtDevice(static_cast<std::size_t>(first.size() + second.size()),
                                             std::chrono::seconds(20));
  // Compared inside EXPECT_TRUE so that a failure prints the received length and not a megabyte of
  // bytes.
  EXPECT_TRUE(got == asString(first + second)) << "received " << got.size() << " bytes";
  // The device can hold the last bytes before the sending coroutines have resumed on this thread,
  // so their slots are waited for separately.
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone->has_value() && secondDone->has_value(); },
                              kSerialWaitMs));
  EXPECT_EQ(firstDone->value().count, first.size()) << firstDone->value().error.toStdString();
  EXPECT_EQ(secondDone->value().count, second.size()) << secondDone->value().error.toStdString();
  EXPECT_EQ(runSend(transport, "after").count, 5);
  EXPECT_EQ(port->readAtDevice(5, std::chrono::seconds(5)), "after");
}

// One raw mask and the sample it must give. In the cases below the first flag follows CTS and the
// last one RI, with DSR and DCD in between.
struct SignalCase {
  int mask;
  ModemSignals expected;
};

TEST_F(SerialTest, ModemLinesAreSampledFromTheMask) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  // No value at all means that there is no open port to sample, which differs from a sample with
  // four lowered lines.
  EXPECT_FALSE(transport.modemSignals().has_value());
  openAndWait(transport, recorder);

  // The cases cover single lines, a pair, all four bits (0xF) and none. The last must still give a
  // sample, with each flag false.
  const SignalCase cases[] = {
      {SP_SIG_CTS, {true, false, false, false}},
      {SP_SIG_DSR | SP_SIG_DCD, {false, true, true, false}},
      {SP_SIG_RI, {false, false, false, true}},
      {0xF, {true, true, true, true}},
      {0, {false, false, false, false}},
  };
  // The transport picks up a new mask at its next sampling, hence the wait for each case.
  for (const SignalCase& c : cases) {
    fake_serial::setInputSignals(kPortName, c.mask);
    EXPECT_TRUE(QTest::qWaitFor([&] { return transport.modemSignals() == c.expected; },
                                kSerialWaitMs))
        << "mask " << c.mask;
  }

  // A failing read keeps the previous sample.
  fake_serial::setInputSignals(kPortName, SP_SIG_CTS);
  // The sample has to be known before reads start failing; otherwise a kept value could not be
  // told from a new one.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return transport.modemSignals() == ModemSignals{true, false, false, false}; },
      kSerialWaitMs));
  fake_serial::failAlways(Call::getSignals, EIO);
  // Taken after failAlways(), so the reads counted from here on fail.
  const int before = fake_serial::callCount(Call::getSignals);
  fake_serial::setInputSignals(kPortName, SP_SIG_RI);
  // Two more reads are awaited because the first may have begun before the mask changed to RI.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return fake_serial::callCount(Call::getSignals) >= before + 2; }, kSerialWaitMs));
  EXPECT_EQ(transport.modemSignals(), (ModemSignals{true, false, false, false}));
  // failAlways() stays in force until it is lifted, so it is removed before the close below.
  fake_serial::stopFailing(Call::getSignals);

  runToEnd(transport.close());
  // The sample kept through the failing reads is dropped on close.
  EXPECT_FALSE(transport.modemSignals().has_value());
}

TEST_F(SerialTest, BreakHoldsTheLineThenAnnounces) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);

  runToEnd(transport.sendBreak());  // closed: nothing
  EXPECT_EQ(fake_serial::callCount(Call::any), 0);

  openAndWait(transport, recorder);
  runToEnd(transport.sendBreak());
  ASSERT_TRUE(recorder.waitForNotice("Отправлен BREAK"));
  EXPECT_EQ(fake_serial::breakCount(kPortName), 1);
  EXPECT_FALSE(fake_serial::breakActive(kPortName));
  // Only a lower bound is checked, as scheduling can make the break longer than asked.
  EXPECT_GE(fake_serial::lastBreakDuration(kPortName), SerialTransport::kBreakLength);
  // waitForNotice() is content with one match or several, so the count is what rules out a
  // repeated notice.
  EXPECT_EQ(recorder.noticeCount("Отправлен BREAK"), 1);
}

TEST_F(SerialTest, RtsAndDtrFollowTheSwitchesAndAreRemembered) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);

  // Closed: only the record changes.
  transport.setRts(false);
  // The record changes within the call itself, so no wait is needed here.
  EXPECT_FALSE(transport.config().rts);
  EXPECT_EQ(fake_serial::callCount(Call::any), 0);

  openAndWait(transport, recorder);
  // The value set while closed takes effect at opening: RTS comes up off, while the untouched DTR
  // is on.
  EXPECT_EQ(fake_serial::lineSettings(kPortName).rts, SP_RTS_OFF);
  EXPECT_EQ(fake_serial::lineSettings(kPortName).dtr, SP_DTR_ON);

  transport.setRts(true);
  transport.setDtr(false);
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        const auto now = fake_serial::lineSettings(kPortName);
        return now.rts == SP_RTS_ON && now.dtr == SP_DTR_OFF;
      },
      kSerialWaitMs));
  EXPECT_TRUE(transport.config().rts);
  EXPECT_FALSE(transport.config().dtr);
  // Each change reads the port's configuration and sets one line in it.
  const auto applied = fake_serial::appliedConfigs(kPortName);
  // One configuration from opening, one from setRts() and one from setDtr().
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[1].baudRate, 115200);
  // The last configuration has DTR off and RTS still on, so the second change did not undo the
  // first.
  EXPECT_EQ(applied[2].dtr, SP_DTR_OFF);
  EXPECT_EQ(applied[2].rts, SP_RTS_ON);
  settle();
  EXPECT_FALSE(recorder.notices.contains("Порт закрыт"));
}

// Opening failures: the status carries the text, no notice, nothing is left open.
struct OpenFailureCase {
  const char* name;
  const char* portName;
  Call failing;  // Call::any: nothing injected
  // The errno to inject; 0 makes the call fail without a system reason, and the generic text is
  // expected.
  int error;
  const char* expected;
};

class SerialOpenFailureTest : public SerialTest,
                              public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(SerialOpenFailureTest, ReportsTheLibraryTextOrTheGenericFailure) {
  const OpenFailureCase& c = GetParam();
  // Must be set before open(), since it is the opening's own library call that has to fail.
  if (c.failing != Call::any) fake_serial::failNext(c.failing, c.error);
  SerialTransport transport(configFor(c.portName));
  StreamRecorder recorder(transport);
  transport.open();
  ASSERT_TRUE(recorder.waitForState(LinkState::error));
  settle();
  EXPECT_EQ(recorder.events, (QStringList{"status:connecting",
                                          QStringLiteral("status:error:") + c.expected}));
  EXPECT_FALSE(transport.isOpen());
  EXPECT_EQ(fake_serial::openPorts(), 0);
  // The port object must be freed as well as closed. In the ConfigRefused case the port has
  // already been opened when the failure comes, so both steps are needed there.
  EXPECT_EQ(fake_serial::livePortObjects(), 0);

  // The failure is not sticky: the next attempt opens.
  if (std::string(c.portName) == kPortName) {
    // The injected failure was used up by the first attempt. The absent path is skipped because it
    // would fail again.
    transport.open();
    EXPECT_TRUE(recorder.waitForState(LinkState::connected));
  }
}

// EACCES is the one system error here with its own advice; EBUSY and EINVAL pass the system's text
// through, and 0 gives the generic failure.
INSTANTIATE_TEST_SUITE_P(
    Failures, SerialOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"Absent", "/dev/quorl-no-such-port", Call::any, 0,
                        "Порт /dev/quorl-no-such-port не найден"},
        OpenFailureCase{"NoAccess", "COM7", Call::open, EACCES,
                        "нет доступа к COM7: добавьте пользователя в группу dialout"},
        OpenFailureCase{"Busy", "COM7", Call::open, EBUSY, "Device or resource busy"},
        OpenFailureCase{"NoReason", "COM7", Call::open, 0,
                        "Не удалось открыть порт"},
        OpenFailureCase{"LookupWithoutReason", "COM7", Call::getPortByName, 0,
                        "Не удалось открыть порт"},
        OpenFailureCase{"ConfigRefused", "COM7", Call::setConfig, EINVAL, "Invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialTest, ReadFailureNoticesThenClosesInError) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);
  // Receiving data first proves that reading works, so the failure hits a running reader and not
  // the opening.
  ASSERT_TRUE(port->writeFromDevice("before"));
  ASSERT_TRUE(recorder.waitForDataSize(6));

  fake_serial::failNext(Call::inputWaiting, EPROTO);
  ASSERT_TRUE(recorder.waitForState(LinkState::error));
  settle();
  // The order matters: the cause, then the closing, then the final status. Taking the last three
  // events leaves the opening's events out of the comparison.
  EXPECT_EQ(recorder.events.mid(recorder.events.size() - 3),
            (QStringList{"notice:Ошибка чтения: Protocol error", "notice:Порт закрыт",
                         "status:error:Protocol error"}));
  EXPECT_EQ(recorder.data, "before");
  EXPECT_FALSE(transport.isOpen());
  EXPECT_EQ(fake_serial::openPorts(), 0);

  // Reopening after the failure works.
  transport.open();
  EXPECT_TRUE(recorder.waitForState(LinkState::connected));
}

TEST_F(SerialTest, HotUnplugEndsInErrorAndTheListForgetsThePort) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);

  port->unplug();
  ASSERT_TRUE(recorder.waitForState(LinkState::error));
  settle();
  // An unplugged device gives the same three steps as a read error, but with a text that says it
  // was disconnected.
  EXPECT_EQ(recorder.events.mid(recorder.events.size() - 3),
            (QStringList{"notice:Ошибка чтения: устройство отключено (ошибка ввода-вывода)",
                         "notice:Порт закрыт", "status:error:устройство отключено (ошибка ввода-вывода)"}));
  EXPECT_EQ(fake_serial::openPorts(), 0);

  // Plugged in again under the same name: a new connect opens it.
  port = std::make_unique<fake_serial::PtyPort>(fake_serial::PortInfo{kPortName, "Test port"});
  // The replacement device was built before the old one was destroyed, since the right side of
  // that assignment runs first.
  transport.open();
  ASSERT_TRUE(recorder.waitForState(LinkState::connected));
  ASSERT_TRUE(port->writeFromDevice("again"));
  EXPECT_TRUE(recorder.waitForDataSize(5));
}

TEST_F(SerialTest, CloseDuringOpenEndsIdleAndReleasesThePort) {
  // Opens are held back before open() is called, so that close() is certain to arrive while one is
  // in progress.
  fake_serial::holdOpens(true);
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  transport.open();
  ASSERT_TRUE(QTest::qWaitFor([] { return fake_serial::waitingOpens() == 1; }, kSerialWaitMs));

  // The hold is lifted only after this line, so close() has to finish without waiting for the
  // open.
  runToEnd(transport.close());
  fake_serial::holdOpens(false);
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        // The abandoned open let its port go.
        return fake_serial::callCount(Call::close) == 1 && fake_serial::openPorts() == 0 &&
               fake_serial::livePortObjects() == 0;
      },
      kSerialWaitMs));
  settle();
  // No "connected" and no closing notice: the open that completed late is cleaned up silently.
  EXPECT_EQ(recorder.events, (QStringList{"status:connecting", "status:idle"}));
  EXPECT_FALSE(transport.isOpen());

  // A new connect after that opens normally.
  transport.open();
  EXPECT_TRUE(recorder.waitForState(LinkState::connected));
}

TEST_F(SerialTest, ConcurrentClosesShareOneTeardown) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);

  // Both closes start before the event loop runs again, so the second one meets a teardown still
  // under way.
  auto first = transport.close();
  auto second = transport.close();
  runToEnd(std::move(first));
  runToEnd(std::move(second));
  settle();
  EXPECT_EQ(recorder.noticeCount("Порт закрыт"), 1);
  EXPECT_EQ(recorder.states(),
            (std::vector{LinkState::connecting, LinkState::connected, LinkState::idle}));
  // Two callers, but a single close in the library.
  EXPECT_EQ(fake_serial::callCount(Call::close), 1);
  EXPECT_EQ(fake_serial::openPorts(), 0);

  // Disposing afterwards has no port left to close.
  runToEnd(transport.dispose());
  settle();
  EXPECT_EQ(recorder.noticeCount("Порт закрыт"), 1);
  EXPECT_TRUE(transport.disposed());
}

TEST_F(SerialTest, DisposeWhileOpenPublishesTheCloseFirst) {
  SerialTransport transport(configFor());
  StreamRecorder recorder(transport);
  openAndWait(transport, recorder);
  ASSERT_TRUE(port->writeFromDevice("late"));
  ASSERT_TRUE(recorder.waitForDataSize(4));

  runToEnd(transport.dispose());
  settle();
  // Disposal goes through the normal closing, so listeners still get the notice and then the idle
  // status.
  EXPECT_EQ(recorder.events.mid(recorder.events.size() - 2),
            (QStringList{"notice:Порт закрыт", "status:idle"}));
  EXPECT_EQ(fake_serial::openPorts(), 0);

  // Nothing is published after disposal.
  const auto published = recorder.events.size();
  // The call itself is still allowed after disposal; what must not happen is that it reaches
  // listeners.
  transport.setStatus(LinkState::error, QStringLiteral("late"));
  settle();
  EXPECT_EQ(recorder.events.size(), published);
}

TEST_F(SerialTest, DestroyingAnOpenTransportClosesThePort) {
  {
    SerialTransport transport(configFor());
    StreamRecorder recorder(transport);
    openAndWait(transport, recorder);
    EXPECT_EQ(fake_serial::openPorts(), 1);
  }
  // Checked right after the scope without running the event loop, so the destructor itself must
  // have closed the port before returning.
  EXPECT_EQ(fake_serial::openPorts(), 0);
  EXPECT_EQ(fake_serial::livePortObjects(), 0);
}

}  // namespace
}  // namespace quorl::test
