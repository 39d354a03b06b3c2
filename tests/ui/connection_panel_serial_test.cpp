// The COM-port card of the connection panel over the pty-backed serial library: the port list
// (order, a vanished stored port, none at all, the USB line, refreshing), the line settings'
// rules, and what stays editable while a port is open.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "fixtures/by_id_directory.h"
#include "fixtures/fake_serialport.h"
#include "providers/serial_ports_notifier.h"
#include "screens/connect_button.h"
#include "screens/serial_section.h"
#include "transport/serial_port_scanner.h"
#include "ui/connection_panel_support.h"
#include "widgets/glow_icon_button.h"
#include "widgets/toggle_row.h"

namespace quorl {
namespace {

using test::spinUntil;
namespace fake = fake_serial;

// Drives the serial card through its real widgets and compares three places: what the widgets
// show, what the session's record holds, and in some tests what the flushed document stores. Tests
// that need ports register them with the fake library before startWith builds the panel, then spin
// until items() shows them, because the list fills later. The fake's ports and the scanner's
// memory outlive a single test, so both are cleared around each one. Refreshing is done by
// clicking the card's button, after the fake's ports have been changed.
class ConnectionPanelSerialTest : public test::ConnectionPanelFixture {
 protected:
  // Both resets are needed: an emptied fake alone would leave the scanner able to describe a COM
  // name with the details of an earlier test's port.
  void SetUp() override {
    ConnectionPanelFixture::SetUp();
    fake::reset();
    SerialPortScanner::forget();
  }
  void TearDown() override {
    ConnectionPanelFixture::TearDown();
    fake::reset();
    SerialPortScanner::forget();
  }

  // Reads the labels afresh on each call, so it can be polled inside spinUntil. The active session
  // must be serial and its panel built, since the section is used unchecked.
  QStringList items() {
    QStringList labels;
    Choice* choice = section<SerialSection>()->portChoice();
    for (int i = 0; i < choice->count(); ++i) labels << choice->itemText(i);
    return labels;
  }
  // Dereferences the typed view unchecked, so the session must be serial. Call it again after each
  // change instead of holding on to the reference.
  const SerialConfig& record(SessionController* session) { return *session->connection().as<SerialConfig>(); }
};

TEST_F(ConnectionPanelSerialTest, PortListKeepsAVanishedStoredPortFirstAndShowsTheUsbLine) {
  // The ids come out as four hex digits with leading zeros kept, 0x0403 giving 0403. COM4 has no
  // details at all, so its label is the bare name.
  fake::addListedPort({"COM3", "USB Serial Port", "FTDI", 0x0403, 0x6001});
  fake::addListedPort({"COM4", "", std::nullopt, std::nullopt, std::nullopt});
  SessionController* session = startWith(SessionKind::serial);
  auto* card = section<SerialSection>();
  const QStringList listed = {QStringLiteral("COM3 — USB Serial Port · FTDI VID:PID 0403:6001"),
                              QStringLiteral("COM4")};
  ASSERT_TRUE(spinUntil([&] { return items() == listed; })) << items().join('|').toStdString();
  // No port chosen yet: the first one is shown, the record still holds none.
  EXPECT_EQ(card->portChoice()->name(), QStringLiteral("COM3"));
  EXPECT_EQ(record(session).portName, "");
  // COM3 is displayed and has USB details, yet the line stays hidden: it follows the port in the
  // record, which is still empty.
  EXPECT_TRUE(card->usbLine()->isHidden());

  choose(card->portChoice(), QStringLiteral("COM4"));
  EXPECT_EQ(record(session).portName, "COM4");
  EXPECT_TRUE(card->usbLine()->isHidden());
  // The choice is made by the full label, but only the bare name COM3 may reach the record.
  choose(card->portChoice(), listed[0]);
  EXPECT_EQ(record(session).portName, "COM3");
  EXPECT_FALSE(card->usbLine()->isHidden());
  EXPECT_EQ(card->usbLine()->text(), QStringLiteral("FTDI VID:PID 0403:6001"));
  EXPECT_EQ(flushedDocument()["sessions"][0]["connection"]["portName"], "COM3");

  // The chosen port goes away: it stays, marked, at the front, and the record keeps it.
  fake::removePort("COM3");
  card->refreshButton()->click();
  ASSERT_TRUE(spinUntil([&] { return items()[0].endsWith(QStringLiteral("недоступен")); }));
  EXPECT_EQ(items(), (QStringList{QStringLiteral("COM3 — недоступен"), QStringLiteral("COM4")}));
  EXPECT_EQ(card->portChoice()->name(), QStringLiteral("COM3"));
  EXPECT_EQ(card->portChoice()->currentIndex(), 0);
  EXPECT_EQ(record(session).portName, "COM3");
  EXPECT_TRUE(card->usbLine()->isHidden());

  // With COM4 gone too, the stored COM3 is the one row left. Clearing the stored name must then
  // drop that row at once, without a refresh, and leave a placeholder whose data is empty, so it
  // cannot be taken for a port name.
  fake::removePort("COM4");
  card->refreshButton()->click();
  ASSERT_TRUE(spinUntil([&] { return items() == QStringList{QStringLiteral("COM3 — недоступен")}; }));
  session->updateConnection(record(session).copyWith({.portName = ""}));
  EXPECT_EQ(items(), QStringList{QStringLiteral("Порты не найдены")});
  EXPECT_EQ(card->portChoice()->currentData().toString(), QString());
}

// The port field takes a typed name (committed on Enter and when the focus leaves), lists a port
// under its stable by-id name, and has reconnecting.
TEST_F(ConnectionPanelSerialTest, PortFieldTakesATypedNameAndListsStableNames) {
  test::ByIdDirectory byId;
  const QString node = byId.node(QStringLiteral("ttyUSB0"));
  const QString stable = byId.link(node);
  // The library lists the port by its node path; the stable name in the expected label comes from
  // the link created above.
  fake::addListedPort({node.toStdString(), "FT232R USB UART", "FTDI", 0x0403, 0x6001});

  SessionController* session = startWith(SessionKind::serial);
  auto* card = section<SerialSection>();
  SerialPortField* field = card->portChoice();
  const QString item = node + QStringLiteral(" — FT232R USB UART · ") + stable + QStringLiteral(" · FTDI VID:PID 0403:6001");
  ASSERT_TRUE(spinUntil([&] { return items() == QStringList{item}; })) << items().join('|').toStdString();
  EXPECT_TRUE(field->isEditable());
  EXPECT_EQ(field->accessibleName(), QStringLiteral("Порт"));

  // Chosen from the list, the stable name is kept; the line under it names the port behind it.
  choose(field, item);
  // A ttyUSB number can change when adapters are plugged in again, while the by-id link follows
  // the device, so the link is what gets stored.
  EXPECT_EQ(record(session).portName, stable.toStdString());
  EXPECT_EQ(field->name(), stable);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Value), stable);
  EXPECT_EQ(card->usbLine()->text(), QStringLiteral("→ ") + node + QStringLiteral(" · FTDI VID:PID 0403:6001"));

  // Typed names: Enter commits, and so does the focus leaving; an untouched field commits nothing.
  QLineEdit* edit = field->lineEdit();
  // Leaves the text uncommitted, so each case below picks its own way to commit. Selecting all and
  // pressing Backspace first keeps the new name from being added to the old one.
  const auto typeName = [&](const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  };
  typeName(QStringLiteral("/dev/pts/7"));
  EXPECT_EQ(record(session).portName, stable.toStdString());  // not yet
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(record(session).portName, "/dev/pts/7");
  EXPECT_EQ(items().front(), QStringLiteral("/dev/pts/7 — недоступен"));
  EXPECT_EQ(field->name(), QStringLiteral("/dev/pts/7"));
  // The surrounding spaces are trimmed on commit, and moving the focus to the baud field is what
  // commits.
  typeName(QStringLiteral("  /dev/ttyACM0 "));
  card->baudField()->edit()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(record(session).portName, "/dev/ttyACM0");
  EXPECT_EQ(flushedDocument()["sessions"][0]["connection"]["portName"], "/dev/ttyACM0");
  // The user's text survives a refresh of the list while it is being typed.
  typeName(QStringLiteral("/dev/tty"));
  card->refreshButton()->click();
  // The predicate never holds, so this waits the full 300 ms: the test expects no change, and the
  // refresh needs time to arrive before that can be checked.
  spinUntil([] { return false; }, 300);
  EXPECT_EQ(edit->text(), QStringLiteral("/dev/tty"));
  // Leaves with Escape, since Enter or a focus change would commit the unfinished name.
  QTest::keyClick(edit, Qt::Key_Escape);

  // Reconnecting is off in an old record and is stored when switched on.
  EXPECT_FALSE(card->reconnectRow()->value());
  QTest::mouseClick(card->reconnectRow(), Qt::LeftButton);
  EXPECT_TRUE(record(session).autoReconnect);
  EXPECT_EQ(flushedDocument()["sessions"][0]["connection"]["autoReconnect"], true);
}

TEST_F(ConnectionPanelSerialTest, RefreshDescribesAPortReplacedUnderTheSameNameAnew) {
  fake::addListedPort({"COM5", "Old adapter", std::nullopt, std::nullopt, std::nullopt});
  startWith(SessionKind::serial);
  ASSERT_TRUE(spinUntil([&] { return items() == QStringList{QStringLiteral("COM5 — Old adapter")}; }));
  // Another adapter under the same name between two listings: the scanner's memory would still
  // describe the old one.
  fake::removePort("COM5");
  fake::addListedPort({"COM5", "New adapter", std::nullopt, std::nullopt, std::nullopt});
  // The set of names is the same before and after, COM5 both times, so a refresh that compared
  // names alone would find nothing to update.
  section<SerialSection>()->refreshButton()->click();
  EXPECT_TRUE(spinUntil([&] { return items() == QStringList{QStringLiteral("COM5 — New adapter")}; }, 2500))
      << items().join('|').toStdString();
  EXPECT_EQ(accessibleName(section<SerialSection>()->refreshButton()), QStringLiteral("Обновить список портов"));
}

TEST_F(ConnectionPanelSerialTest, LineSettingsCommitAndFlowControlTakesTheModemSwitches) {
  SessionController* session = startWith(SessionKind::serial);
  auto* card = section<SerialSection>();
  // The rows run in order on one session, and a refused entry falls back to the value stored
  // before it. "0" and "" keep the initial 115200; 3000000000 is above the int limit of 2147483647
  // and keeps the 9600 of the row before; 1 is accepted.
  const struct {
    const char* typed;
    int stored;
  } bauds[] = {{"0", 115200}, {"", 115200}, {"9600", 9600}, {"3000000000", 9600}, {"1", 1}};
  for (const auto& c : bauds) {
    SCOPED_TRACE(c.typed);
    typeAndEnter(card->baudField(), QString::fromLatin1(c.typed));
    EXPECT_EQ(record(session).baudRate, c.stored);
    // The field must drop the refused text as well, or it would show a speed that is not in use.
    EXPECT_EQ(card->baudField()->text(), QString::number(c.stored));
  }
  // Picking a suggestion commits by itself, with no Enter.
  card->baudField()->choose(QStringLiteral("921600"));
  EXPECT_EQ(record(session).baudRate, 921600);

  QStringList parities;
  for (int i = 0; i < card->parityChoice()->count(); ++i) parities << card->parityChoice()->itemText(i);
  EXPECT_EQ(parities, (QStringList{"Нет (N)", "Нечёт (O)", "Чёт (E)", "Mark (M)", "Space (S)"}));
  choose(card->parityChoice(), QStringLiteral("Чёт (E)"));
  choose(card->dataBitsChoice(), QStringLiteral("7"));
  choose(card->stopBitsChoice(), QStringLiteral("2"));
  // "COM?" stands in for the port name, as none was chosen here; 7E2 joins 7 data bits, even
  // parity and 2 stop bits.
  EXPECT_EQ(record(session).summary(), "COM? · 921600 · 7E2");

  EXPECT_TRUE(card->dtrRow()->isEnabled());
  choose(card->flowChoice(), QStringLiteral("RTS/CTS"));
  EXPECT_EQ(record(session).flowControl, FlowControlMode::rtsCts);
  // Hardware flow control locks both switches, DTR included, although only RTS takes part in
  // RTS/CTS.
  EXPECT_FALSE(card->dtrRow()->isEnabled());
  EXPECT_FALSE(card->rtsRow()->isEnabled());
  choose(card->flowChoice(), QStringLiteral("Нет"));
  EXPECT_TRUE(card->dtrRow()->isEnabled());
  EXPECT_TRUE(card->rtsRow()->isEnabled());
  // DTR starts switched on, so one click turns it off; the row has to be enabled again by now for
  // the click to count.
  QTest::mouseClick(card->dtrRow(), Qt::LeftButton);
  EXPECT_FALSE(record(session).dtr);
  const Json saved = flushedDocument()["sessions"][0]["connection"];
  EXPECT_EQ(saved["parity"], "even");
  EXPECT_EQ(saved["dtr"], false);
}

TEST_F(ConnectionPanelSerialTest, AnOpenPortFixesTheChoiceOfPortButNotItsLineSettings) {
  // Backed by a pty, so connecting really opens something. It stays in scope until the test has
  // disconnected.
  fake::PtyPort port(fake::PortInfo{"COM7", "Test port"});
  SessionController* session = startWith(SessionKind::serial);
  auto* card = section<SerialSection>();
  ASSERT_TRUE(spinUntil([&] { return card->portChoice()->findData(QStringLiteral("COM7")) >= 0; }))
      << items().join('|').toStdString();
  // The item data is the bare port name, while choose() searches by label, so the label is looked
  // up from the data first.
  choose(card->portChoice(), card->portChoice()->itemText(card->portChoice()->findData(QStringLiteral("COM7"))));
  EXPECT_TRUE(card->breakButton()->isHidden());

  QTest::mouseClick(panel()->connectButton()->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::connected; }));
  EXPECT_FALSE(card->portChoice()->isEnabled());
  EXPECT_TRUE(card->baudField()->isEnabled());
  EXPECT_TRUE(card->parityChoice()->isEnabled());
  EXPECT_TRUE(card->dataBitsChoice()->isEnabled());
  EXPECT_TRUE(card->stopBitsChoice()->isEnabled());
  EXPECT_FALSE(card->breakButton()->isHidden());

  // Changes reach the open port.
  typeAndEnter(card->baudField(), QStringLiteral("57600"));
  // Read back from the fake library and not from the record, which proves the new speed got to the
  // port that is already open. It arrives later than the commit, hence the wait.
  EXPECT_TRUE(spinUntil([&] { return fake::lineSettings("COM7").baudRate == 57600; }));
  QTest::mouseClick(card->breakButton(), Qt::LeftButton);
  // The count starts at zero after the reset, so exactly 1 also rules out a doubled break.
  EXPECT_TRUE(spinUntil([&] { return fake::breakCount("COM7") == 1; }));

  // The same button disconnects. Once the link is idle, the port can be chosen again and the break
  // button goes away.
  QTest::mouseClick(panel()->connectButton()->button(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::idle; }));
  EXPECT_TRUE(card->portChoice()->isEnabled());
  EXPECT_TRUE(card->breakButton()->isHidden());
}

}  // namespace
}  // namespace quorl
