// The port list through the real serial library on this machine. Which ports exist depends on
// the machine, so the list is checked against the library's own listing: same names in the same
// order, each described once and labelled by its name.
#include <gtest/gtest.h>
#include <libserialport.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <vector>

#include "transport/serial_port_scanner.h"
#include "transport/serial_transport.h"

namespace quorl {
namespace {

std::vector<QString> libraryNames() {
  std::vector<QString> names;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) return names;
  for (sp_port** p = ports; *p; ++p) names.push_back(QString::fromUtf8(sp_get_port_name(*p)));
  sp_free_port_list(ports);
  return names;
}

TEST(SerialPortScannerRealTest, ListsWhatTheLibraryLists) {
  SerialPortScanner::forget();
  const auto ports = SerialPortScanner::list();
  const auto expected = libraryNames();
  std::printf("serial ports on this machine: %zu\n", expected.size());

  ASSERT_EQ(ports.size(), expected.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const SerialPortInfo& info = ports[i];
    EXPECT_EQ(info.name, expected[i]);
    EXPECT_TRUE(info.label().startsWith(info.name)) << info.label().toStdString();
    if (info.usbId()) {
      EXPECT_TRUE(info.usbId()->startsWith(QStringLiteral("VID:PID ")));
    }
    std::printf("  %s%s\n", info.label().toStdString().c_str(),
                info.usbId() ? (" " + info.usbId()->toStdString()).c_str() : "");
  }

  // From memory the second time, the same list.
  EXPECT_EQ(SerialPortScanner::list(), ports);
  SerialPortScanner::forget();
  EXPECT_EQ(SerialPortScanner::list(), ports);
}

// Opening a port that is not there, through the real library: the status carries the system's
// text when the library has one, the generic failure otherwise, and no notice is published.
TEST(SerialTransportRealTest, AnAbsentPortEndsInError) {
  struct Case {
    const char* portName;
    QString expected;
  };
  const Case cases[] = {
      {"/dev/quorl-no-such-port", QStringLiteral("Порт /dev/quorl-no-such-port не найден")},
      {"COM3", QStringLiteral("Не удалось открыть порт")},
  };
  for (const Case& c : cases) {
    SerialConfig config;
    config.portName = c.portName;
    SerialTransport transport(config);
    std::vector<LinkStatus> statuses;
    int notices = 0;
    QObject::connect(&transport, &BaseTransport::status,
                     [&](const LinkStatus& s) { statuses.push_back(s); });
    QObject::connect(&transport, &BaseTransport::notice, [&](const QString&) { ++notices; });
    transport.open();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10'000 &&
           (statuses.empty() || statuses.back().state != LinkState::error)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_FALSE(statuses.empty()) << c.portName;
    EXPECT_EQ(statuses.back().state, LinkState::error) << c.portName;
    EXPECT_EQ(statuses.back().message.value_or(QString()), c.expected) << c.portName;
    EXPECT_EQ(notices, 0) << c.portName;
  }
}

}  // namespace
}  // namespace quorl
