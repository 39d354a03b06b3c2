// The serial transport as the programs run it, against real pseudo-terminals: the real serial
// library refuses a pseudo-terminal, so these go through the termios layer, and through names the
// way udev gives them (a by-id symlink). The other end of each pty plays the device.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fixtures/transport_calls.h"
#include "serial/stream_recorder.h"
#include "models/json.h"
#include "transport/serial_port_scanner.h"
#include "transport/serial_transport.h"

namespace quorl {
namespace {

using test::kSerialWaitMs;
using test::runSend;
using test::runToEnd;
using test::settle;
using test::StreamRecorder;

// A pseudo-terminal pair: the transport opens the slave's path, the test is the device behind
// the master. Closing the master hangs the slave up and removes its node, as a USB adapter's
// disconnect does to /dev/ttyUSB0.
class PtyDevice {
 public:
  PtyDevice() {
    int slave = -1;
    if (::openpty(&_master, &slave, nullptr, nullptr, nullptr) != 0) return;
    _path = ::ttyname(slave);
    ::close(slave);
    ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
  }
  ~PtyDevice() { unplug(); }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  bool ok() const { return _master >= 0 && !_path.empty(); }
  const std::string& path() const { return _path; }

  void send(const QByteArray& bytes) const {
    ASSERT_EQ(::write(_master, bytes.constData(), std::size_t(bytes.size())), bytes.size());
  }
  // What the transport wrote, once `size` bytes arrived or the deadline passed.
  QByteArray receive(qsizetype size) {
    (void)QTest::qWaitFor(
        [&] {
          char chunk[4096];
          ssize_t got = 0;
          while ((got = ::read(_master, chunk, sizeof chunk)) > 0) _received.append(chunk, got);
          return _received.size() >= size;
        },
        kSerialWaitMs);
    return _received;
  }
  termios settings() const {
    termios tio{};
    EXPECT_EQ(::tcgetattr(_master, &tio), 0);
    return tio;
  }
  void unplug() {
    if (_master >= 0) ::close(_master);
    _master = -1;
  }

 private:
  int _master = -1;
  std::string _path;
  QByteArray _received;
};

// A stable name the way /dev/serial/by-id/ has it, pointing at a pty.
class ByIdName {
 public:
  ByIdName() : _path(_dir.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0"))) {}
  std::string path() const { return _path.toStdString(); }
  void pointAt(const PtyDevice& device) {
    QFile::remove(_path);
    ASSERT_TRUE(QFile::link(QString::fromStdString(device.path()), _path));
  }
  void remove() { QFile::remove(_path); }

 private:
  QTemporaryDir _dir;
  QString _path;
};

SerialConfig configFor(const std::string& name, bool autoReconnect = false) {
  SerialConfig config;
  config.portName = name;
  config.autoReconnect = autoReconnect;
  return config;
}

QString openedNotice(const SerialConfig& config) {
  return QStringLiteral("Порт ") + QString::fromStdString(config.portName) + QStringLiteral(" открыт · ") +
         QString::fromStdString(config.summary());
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(SerialPty, ByIdNameOpensRawWithItsSettingsAndBytesFlowBothWays) {
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  ByIdName link;
  link.pointAt(device);
  SerialConfig config = configFor(link.path());
  config.baudRate = 9600;
  config.dataBits = 7;
  config.parity = ParityMode::even;
  config.stopBits = 2;
  SerialTransport transport(config);
  StreamRecorder recorder(transport);
  transport.open();
  ASSERT_TRUE(recorder.waitForState(LinkState::connected)) << recorder.events.join('\n').toStdString();
  // The record keeps the name as given; the notice says it.
  EXPECT_EQ(recorder.notices, QStringList{openedNotice(config)});

  // The pty driver keeps 8 data bits and no parity check whatever is asked (it has no wire); the
  // speed, the stop bits and the parity's sense are what the transport set.
  termios tio = device.settings();
  EXPECT_EQ(::cfgetospeed(&tio), speed_t(B9600));
  EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), tcflag_t(CSTOPB));
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), tcflag_t(0));  // raw: no line editing, no echo

  // Raw both ways: no CR added to a newline, no byte held back or swallowed.
  device.send(QByteArray("ping\n\x03\x00\xff", 8));
  ASSERT_TRUE(recorder.waitForDataSize(8));
  EXPECT_EQ(recorder.data, QByteArray("ping\n\x03\x00\xff", 8));
  EXPECT_EQ(runSend(transport, QByteArray("pong\n\x11", 6)).count, 6);
  EXPECT_EQ(device.receive(6), QByteArray("pong\n\x11", 6));

  // New settings while open apply without closing the port.
  SerialConfig faster = config;
  faster.baudRate = 115200;
  faster.dataBits = 8;
  faster.parity = ParityMode::odd;
  faster.stopBits = 1;
  transport.setConfig(faster);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ::cfgetospeed(&(tio = device.settings())) == B115200; }, kSerialWaitMs));
  EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), tcflag_t(PARODD));
  // A pty has no modem lines: none are reported, and BREAK still goes through.
  runToEnd(transport.sendBreak());
  EXPECT_TRUE(recorder.waitForNotice(QStringLiteral("Отправлен BREAK")));
  EXPECT_FALSE(transport.modemSignals().has_value());

  runToEnd(transport.close());
  EXPECT_TRUE(recorder.waitForState(LinkState::idle));
  settle();
  EXPECT_EQ(recorder.noticeCount(QStringLiteral("Порт закрыт")), 1);
  EXPECT_FALSE(recorder.notices.join('\n').contains(QStringLiteral("Ошибка")));
}

// The device goes away under the open port and comes back under the same name.
TEST(SerialPty, AGonePortIsWaitedForAndReopenedUnderItsName) {
  ByIdName link;
  auto first = std::make_unique<PtyDevice>();
  ASSERT_TRUE(first->ok());
  link.pointAt(*first);
  SerialConfig config = configFor(link.path(), true);
  config.baudRate = 57600;
  SerialTransport transport(config);
  StreamRecorder recorder(transport);
  transport.open();
  ASSERT_TRUE(recorder.waitForState(LinkState::connected));

  const std::string gonePath = first->path();
  first.reset();  // unplugged: the slave hangs up and its node goes
  link.remove();
  ASSERT_TRUE(recorder.waitForState(LinkState::reconnecting)) << recorder.events.join('\n').toStdString();
  EXPECT_TRUE(recorder.notices.contains(
      QStringLiteral("Ошибка чтения: устройство %1 отключено").arg(QString::fromStdString(gonePath))))
      << recorder.notices.join('\n').toStdString();
  EXPECT_TRUE(recorder.notices.contains(QStringLiteral("Порт закрыт")));
  EXPECT_TRUE(recorder.lastStatus()->message->startsWith(
      QStringLiteral("Ожидание порта ") + QString::fromStdString(link.path())));
  EXPECT_TRUE(transport.waitingForPort());

  // Waiting costs next to nothing: a look every 500 ms, no busy loop, no status per look.
  const std::size_t statusesBefore = recorder.statuses.size();
  const double cpuBefore = cpuSeconds();
  QTest::qWait(1600);
  EXPECT_LT(cpuSeconds() - cpuBefore, 0.3);
  EXPECT_LE(recorder.statuses.size(), statusesBefore + 1);
  EXPECT_EQ(recorder.lastStatus()->state, LinkState::reconnecting);

  PtyDevice second;
  ASSERT_TRUE(second.ok());
  link.pointAt(second);
  ASSERT_TRUE(recorder.waitForState(LinkState::connected, 3000)) << recorder.events.join('\n').toStdString();
  EXPECT_EQ(recorder.noticeCount(openedNotice(config)), 2);
  EXPECT_FALSE(transport.waitingForPort());
  // Reopened with the same settings, and data flows again both ways.
  termios tio = second.settings();
  EXPECT_EQ(::cfgetospeed(&tio), speed_t(B57600));
  second.send("again");
  ASSERT_TRUE(recorder.waitForDataSize(5));
  EXPECT_EQ(recorder.data, "again");
  EXPECT_EQ(runSend(transport, "back").count, 4);
  EXPECT_EQ(second.receive(4), "back");
  runToEnd(transport.close());
  EXPECT_TRUE(recorder.waitForState(LinkState::idle));
}

// Without reconnecting a gone port ends in error; with it, a name that never comes back is
// waited for until the user disconnects, and then nothing more happens.
TEST(SerialPty, AGonePortEndsInErrorOrIsWaitedForUntilClosed) {
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "reconnect" : "no reconnect");
    ByIdName link;
    auto device = std::make_unique<PtyDevice>();
    ASSERT_TRUE(device->ok());
    link.pointAt(*device);
    SerialTransport transport(configFor(link.path(), reconnect));
    StreamRecorder recorder(transport);
    transport.open();
    ASSERT_TRUE(recorder.waitForState(LinkState::connected));
    device.reset();
    link.remove();
    if (!reconnect) {
      ASSERT_TRUE(recorder.waitForState(LinkState::error));
      EXPECT_TRUE(recorder.lastStatus()->message->contains(QStringLiteral("отключено")));
      QTest::qWait(700);
      EXPECT_EQ(recorder.lastStatus()->state, LinkState::error);
      EXPECT_FALSE(transport.waitingForPort());
      continue;
    }
    ASSERT_TRUE(recorder.waitForState(LinkState::reconnecting));
    QTest::qWait(1200);
    EXPECT_EQ(recorder.lastStatus()->state, LinkState::reconnecting);
    runToEnd(transport.close());
    EXPECT_TRUE(recorder.waitForState(LinkState::idle));
    EXPECT_FALSE(transport.waitingForPort());
    const qsizetype events = recorder.events.size();
    QTest::qWait(1100);
    EXPECT_EQ(recorder.events.size(), events) << recorder.events.join('\n').toStdString();
  }
}

// A port that is not there yet when the session starts is waited for the same way.
TEST(SerialPty, WithReconnectAnAbsentPortIsWaitedForFromTheStart) {
  ByIdName link;
  SerialTransport transport(configFor(link.path(), true));
  StreamRecorder recorder(transport);
  transport.open();
  ASSERT_TRUE(recorder.waitForState(LinkState::reconnecting));
  EXPECT_EQ(*recorder.lastStatus()->message, QStringLiteral("Ожидание порта %1").arg(QString::fromStdString(link.path())));
  // Looking every 500 ms for a name still absent says nothing new.
  const qsizetype events = recorder.events.size();
  QTest::qWait(1100);
  EXPECT_EQ(recorder.events.size(), events) << recorder.events.join('\n').toStdString();
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  link.pointAt(device);
  ASSERT_TRUE(recorder.waitForState(LinkState::connected, 3000));
  runToEnd(transport.close());
}

// ---- the command-line program, which users script ----

struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
};

CliRun runQuorl(const QStringList& args, const QStringList& prefix = {}, const QByteArray& input = {},
             std::function<void()> whileRunning = {}) {
  QProcess process;
  if (prefix.isEmpty()) {
    process.start(QStringLiteral(QUORL_CLI_PATH), args);
  } else {
    process.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(QUORL_CLI_PATH)} + args);
  }
  EXPECT_TRUE(process.waitForStarted(5000));
  process.write(input);
  process.closeWriteChannel();
  if (whileRunning) whileRunning();
  const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
  EXPECT_TRUE(ended) << args.join(' ').toStdString();
  if (!ended) {
    process.kill();
    process.waitForFinished();
  }
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

QString serialConnection(const std::string& name) {
  return QStringLiteral(R"({"kind":"serial","portName":"%1","baudRate":19200})").arg(QString::fromStdString(name));
}

TEST(SerialCli, MonitorTakesAByIdNameAndTalksThroughIt) {
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  ByIdName link;
  link.pointAt(device);
  bool answered = false;
  const CliRun run = runQuorl({"monitor", "--connection", serialConnection(link.path())}, {}, "ping\n", [&] {
    // The line reaches the device; its answer comes back as a row.
    answered = device.receive(6) == "ping\r\n";
    device.send("pong\r\n");
  });
  EXPECT_TRUE(answered);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.startsWith(QStringLiteral("--- Порт %1 открыт · %1 · 19200 · 8N1").arg(QString::fromStdString(link.path()))))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("\n>> ping\n"))) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("\npong\n"))) << run.out.toStdString();
  EXPECT_TRUE(run.err.startsWith(QStringLiteral("connecting\nconnected\n"))) << run.err.toStdString();
}

// Without the device's group the error names the cause and the fix. Tests run as root, so the
// monitor runs as nobody against a node of root and dialout that only they may open.
TEST(SerialCli, APortWithoutAccessNamesTheGroupToJoin) {
  PtyDevice device;
  ASSERT_TRUE(device.ok());
  const group* dialout = ::getgrnam("dialout");
  ASSERT_NE(dialout, nullptr) << "this machine has no dialout group";
  ASSERT_EQ(::chown(device.path().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(device.path().c_str(), 0660), 0);
  const QStringList asNobody{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  const CliRun run = runQuorl({"monitor", "--connection", serialConnection(device.path())}, asNobody);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.err.contains(QStringLiteral("нет доступа к %1: добавьте пользователя в группу dialout")
                                   .arg(QString::fromStdString(device.path()))))
      << run.err.toStdString() << run.out.toStdString();
  // The same name as root opens: it was the access, not the name.
  const CliRun asRoot = runQuorl({"monitor", "--connection", serialConnection(device.path()), "--duration", "0.3"});
  EXPECT_TRUE(asRoot.err.contains(QStringLiteral("connected"))) << asRoot.err.toStdString();
}

// `quorl ports` lists what the panel lists, as text and as JSON.
TEST(SerialCli, PortsListsWhatTheScannerLists) {
  SerialPortScanner::forget();
  const std::vector<SerialPortInfo> ports = SerialPortScanner::list();
  const CliRun json = runQuorl({"ports", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  const Json listed = Json::parse(json.out.toStdString());
  ASSERT_TRUE(listed.is_array());
  ASSERT_EQ(listed.size(), ports.size());
  QStringList lines;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const Json& port = listed[i];
    EXPECT_EQ(port["name"], ports[i].name.toStdString());
    EXPECT_EQ(port["description"], ports[i].description.toStdString());
    EXPECT_EQ(port["byId"].is_null(), !ports[i].byId.has_value());
    EXPECT_EQ(port["usbId"].is_null(), !ports[i].usbId().has_value());
    EXPECT_EQ(port["label"], ports[i].details().toStdString());
    lines << ports[i].details();
  }
  const CliRun text = runQuorl({"ports"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out, ports.empty() ? QStringLiteral("Порты не найдены\n") : lines.join('\n') + '\n');
  EXPECT_EQ(runQuorl({"ports", "extra"}).exitCode, 2);
}

}  // namespace
}  // namespace quorl
