// The port list: labels and USB ids, the library's order, the per-name memory, and failures.
#include <cerrno>


#include "fixtures/by_id_directory.h"
#include "serial_fixture.h"
#include "transport/serial_port_scanner.h"

namespace quorl::test {
namespace {

using fake_serial::Call;
using fake_serial::PortInfo;

// One port description with the texts expected from it; an empty usbId means that no id text may
// be produced.
struct LabelCase {
  SerialPortInfo info;
  QString label;
  std::optional<QString> usbId;
};

TEST(SerialPortInfoTest, LabelsAndUsbIds) {
  // The label drops the description when it is empty or just repeats the name. The id text needs
  // both numbers, so a vendor id alone gives none. Each number is upper-case hex padded to at
  // least four digits but not cut: 0x5 becomes 0005 and 0xABCDE stays ABCDE.
  const LabelCase cases[] = {
      {{"COM3", "USB Serial Port (COM3)", "FTDI", 0x0403, 0x6001},
       "COM3 — USB Serial Port (COM3)",
       "VID:PID 0403:6001"},
      {{"COM1", "COM1", std::nullopt, std::nullopt, std::nullopt}, "COM1", std::nullopt},
      {{"COM5", "", std::nullopt, 0x1a86, 0x7523}, "COM5", "VID:PID 1A86:7523"},
      {{"/dev/ttyACM0", "Pico", std::nullopt, 0x2e8a, std::nullopt},
       "/dev/ttyACM0 — Pico",
       std::nullopt},
      {{"COM9", "Адаптер", std::nullopt, 0x5, 0xABCDE}, "COM9 — Адаптер", "VID:PID 0005:ABCDE"},
  };
  for (const LabelCase& c : cases) {
    EXPECT_EQ(c.info.label(), c.label) << c.info.name.toStdString();
    EXPECT_EQ(c.info.usbId(), c.usbId) << c.info.name.toStdString();
  }
}

// The scanner is called through static functions and remembers descriptions by port name across
// calls. Several tests re-use names such as COM3, so the memory is cleared on both sides of each
// test; otherwise one test could see another's descriptions.
class SerialPortScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_serial::reset();
    SerialPortScanner::forget();
  }
  void TearDown() override {
    SerialPortScanner::forget();
    fake_serial::reset();
    // Checked after each test to show that listing ports, failed lookups included, releases the
    // library's port objects.
    EXPECT_EQ(fake_serial::livePortObjects(), 0) << "a port object was not released";
  }

  // Reduces a listing to its names in the same order, so one comparison covers both which ports
  // are present and how they are ordered.
  static std::vector<QString> names(const std::vector<SerialPortInfo>& ports) {
    std::vector<QString> result;
    for (const auto& p : ports) result.push_back(p.name);
    return result;
  }
};

// The ports are added out of name order (COM4, COM1, COM2), so a scanner that sorted them would
// fail here.
TEST_F(SerialPortScannerTest, DescribesEachPortInTheLibrarysOrder) {
  fake_serial::addListedPort({"COM4", "USB-SERIAL CH340 (COM4)", "wch.cn", 0x1a86, 0x7523});
  fake_serial::addListedPort({"COM1", "", std::nullopt, std::nullopt, std::nullopt});
  fake_serial::addListedPort({"COM2", "Порт связи (COM2)", std::nullopt, std::nullopt, 0x1});

  const auto ports = SerialPortScanner::list();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0], (SerialPortInfo{"COM4", "USB-SERIAL CH340 (COM4)", "wch.cn", 0x1a86, 0x7523}));
  EXPECT_EQ(ports[0].usbId(), "VID:PID 1A86:7523");
  EXPECT_EQ(ports[1], (SerialPortInfo{"COM1", "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(ports[1].label(), "COM1");
  // Only one id: the library gives none, so the port has no USB ids at all.
  EXPECT_EQ(ports[2], (SerialPortInfo{"COM2", "Порт связи (COM2)", std::nullopt, std::nullopt,
                                      std::nullopt}));
}

TEST_F(SerialPortScannerTest, RemembersDescriptionsWhilePortsStayPresent) {
  fake_serial::addListedPort({"COM3", "First description", std::nullopt, std::nullopt, std::nullopt});
  fake_serial::addListedPort({"COM8", "Other", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_EQ(SerialPortScanner::list().size(), 2u);
  // The baseline for the counts below: one lookup for each of the two new names.
  const int lookups = fake_serial::callCount(Call::getPortByName);
  EXPECT_EQ(lookups, 2);

  // A refresh costs one listing: the descriptions are re-used, even if the system's changed.
  fake_serial::addListedPort({"COM3", "Changed", std::nullopt, std::nullopt, std::nullopt});
  auto ports = SerialPortScanner::list();
  EXPECT_EQ(fake_serial::callCount(Call::getPortByName), lookups);
  // Adding COM3 again replaced its entry and moved it behind COM8, so the order follows the
  // library while the description still comes from the scanner's memory.
  ASSERT_EQ(names(ports), (std::vector<QString>{"COM8", "COM3"}));
  EXPECT_EQ(ports[1].description, "First description");

  // A port that went away is dropped; when it comes back it is described again.
  fake_serial::removePort("COM3");
  // This listing has to run while COM3 is absent, as it is the one that makes the scanner drop the
  // name. Without it the port would seem never to have left, and its first description would be
  // used again.
  EXPECT_EQ(names(SerialPortScanner::list()), std::vector<QString>{"COM8"});
  fake_serial::addListedPort({"COM3", "Back again", std::nullopt, std::nullopt, std::nullopt});
  ports = SerialPortScanner::list();
  ASSERT_EQ(names(ports), (std::vector<QString>{"COM8", "COM3"}));
  EXPECT_EQ(ports[1].description, "Back again");
  // Only COM3 is looked up again; COM8 stayed present and is still remembered.
  EXPECT_EQ(fake_serial::callCount(Call::getPortByName), lookups + 1);

  // forget: every port is described afresh.
  fake_serial::addListedPort({"COM8", "Renamed", std::nullopt, std::nullopt, std::nullopt});
  SerialPortScanner::forget();
  ports = SerialPortScanner::list();
  // Both ports are looked up again, so the count goes from 2 through 3 to 5. COM8 was added last,
  // which puts COM3 at index 0 now.
  EXPECT_EQ(fake_serial::callCount(Call::getPortByName), lookups + 3);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].description, "Back again");
  EXPECT_EQ(ports[1].description, "Renamed");
}

// Two failures of different weight: when the listing itself fails there are no ports to show, but
// when one lookup fails the port keeps its place with its name alone, and the ports after it are
// still described in full.
TEST_F(SerialPortScannerTest, FailuresGiveAnEmptyListOrANameOnly) {
  fake_serial::addListedPort({"COM3", "Described", "Maker", 0x0403, 0x6001});
  fake_serial::addListedPort({"COM4", "Not reachable", "Maker", 0x0403, 0x6015});

  fake_serial::failNext(Call::listPorts, EACCES);
  EXPECT_TRUE(SerialPortScanner::list().empty());

  // The first lookup fails: that port is listed (and remembered) by its name only.
  fake_serial::failNext(Call::getPortByName, EIO);
  const auto ports = SerialPortScanner::list();
  ASSERT_EQ(ports.size(), 2u);
  // The manufacturer and USB ids are lost along with the description, since all of them come from
  // the failed lookup.
  EXPECT_EQ(ports[0], (SerialPortInfo{"COM3", "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(ports[0].label(), "COM3");
  EXPECT_EQ(ports[1].description, "Not reachable");
  EXPECT_EQ(ports[1].usbId(), "VID:PID 0403:6015");
}

TEST_F(SerialPortScannerTest, AnOpenPtyPortIsListedWithItsDescription) {
  // Creating the pty port is enough to have it listed; no addListedPort call is needed. Unplugging
  // it takes it off the list while the object still exists.
  fake_serial::PtyPort pty(PortInfo{"COM7", "Test port", std::nullopt, std::nullopt, std::nullopt});
  const auto ports = SerialPortScanner::list();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].label(), "COM7 — Test port");
  pty.unplug();
  EXPECT_TRUE(SerialPortScanner::list().empty());
}

// Each port carries the by-id name that resolves to it, looked up afresh on every listing: a
// replug may give the same adapter another kernel name while its by-id name stays.
TEST_F(SerialPortScannerTest, StableByIdNamesFollowTheirPorts) {
  ByIdDirectory byId;
  const QString usb0 = byId.node(QStringLiteral("ttyUSB0"));
  const QString usb1 = byId.node(QStringLiteral("ttyUSB1"));
  // Only the first node gets a by-id link, so the two ports show the cases with and without a
  // stable name.
  const QString stable = byId.link(usb0);
  fake_serial::addListedPort({usb0.toStdString(), "FT232R USB UART", "FTDI", 0x0403, 0x6001});
  fake_serial::addListedPort({usb1.toStdString(), "", std::nullopt, std::nullopt, std::nullopt});

  auto ports = SerialPortScanner::list();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].byId, stable);
  EXPECT_EQ(ports[0].stableName(), stable);
  // Either name identifies the port, so a name saved in by-id form and one saved as a kernel name
  // both match.
  EXPECT_TRUE(ports[0].isNamed(stable) && ports[0].isNamed(usb0));
  // The details join label, by-id name and maker with ids by a middle dot. Absent parts leave no
  // separator behind: the second port has none of them and shows its bare name.
  EXPECT_EQ(ports[0].details(), usb0 + QStringLiteral(" — FT232R USB UART · ") + stable +
                                    QStringLiteral(" · FTDI VID:PID 0403:6001"));
  EXPECT_EQ(ports[1].byId, std::nullopt);
  EXPECT_EQ(ports[1].details(), usb1);

  // The same by-id name now leads to the second node, as after a replug. There is no forget()
  // before the next listing, which shows that by-id names are not kept in the per-name memory as
  // descriptions are.
  byId.link(usb1);
  ports = SerialPortScanner::list();
  EXPECT_EQ(ports[0].byId, std::nullopt);
  EXPECT_EQ(ports[1].byId, stable);
}

}  // namespace
}  // namespace quorl::test
