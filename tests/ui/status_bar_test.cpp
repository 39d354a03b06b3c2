// The status bar over real links: a TCP client connected to a loopback listener, a TCP server
// with clients, a serial port on a pty pair whose modem lines the test drives, and a refused
// link whose message must give way before the counters do.
#include <QGlyphRun>
#include <QLabel>
#include <QTextLayout>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

#include "fixtures/fake_serialport.h"
#include "screens/elided_label.h"
#include "screens/traffic_counter.h"
#include "theme/icons.h"
#include "screens/bar_icons.h"
#include "ui/bars_fixture.h"
#include "widgets/glow_dot.h"
#include "widgets/pulse_glow.h"
#include "widgets/stat_chip.h"

namespace quorl {
namespace {

using test::spinUntil;

// Binding to port 0 makes the system pick a port, and the probe closes on return. The caller can
// then listen on that number, or connect to it and find nobody there.
quint16 freePort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

class StatusBarTest : public test::BarsFixture {};

TEST_F(StatusBarTest, ConnectedTcpClientShowsStateSummaryAndCounters) {
  startWith(Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"}, {"port", listener.port()}});
  StatusBar* bar = statusBar();
  ASSERT_NE(bar, nullptr);
  // startWith() leaves the link closed, so the bar's resting look can be checked before
  // openLink().
  EXPECT_EQ(bar->stateLabel()->text(), QStringLiteral("Отключено"));
  EXPECT_FALSE(bar->lamp()->isLit());
  EXPECT_FALSE(bar->pulse()->isActive());
  EXPECT_EQ(bar->rxCounter()->total()->text(), QStringLiteral("0 Б"));

  openLink();
  EXPECT_TRUE(spinUntil([&] { return bar->stateLabel()->text() == QStringLiteral("Подключено"); }));
  // Only the label is waited for. The lamp and the pulse are read straight after it, so the bar
  // has to change all three in one update.
  EXPECT_TRUE(bar->lamp()->isLit());
  EXPECT_TRUE(bar->pulse()->isActive());
  EXPECT_EQ(bar->summary()->text(), QStringLiteral("127.0.0.1:") + QString::number(listener.port()));
  EXPECT_FALSE(bar->clientsChip()->isVisibleTo(bar)) << "a client link has no clients chip";
  for (StatChip* chip : bar->modemChips()) EXPECT_FALSE(chip->isVisibleTo(bar)) << "a TCP link reports no modem lines";

  // 1536 bytes in three chunks: the counter follows the session's tick, its lamp lights and
  // goes out again once the traffic stops.
  ASSERT_TRUE(spinUntil([&] { return !listener.clients().empty(); }));
  // The lamp is read right after each notification the bar follows (a slow frame could
  // otherwise hide its 160 ms between two polls).
  bool sawLit = false;
  // Qt calls slots in the order they were connected, so this one runs after the bar, made earlier,
  // has handled the same signal.
  const auto watch = QObject::connect(session(), &SessionController::changed,
                                      [&] { sawLit = sawLit || bar->rxCounter()->lamp()->isLit(); });
  for (int i = 0; i < 3; ++i) listener.write(QByteArray(512, 'x'));
  // 3 × 512 = 1536 bytes, and 1536 / 1024 = 1.5, so the counter's units are steps of 1024.
  ASSERT_TRUE(spinUntil([&] { return bar->rxCounter()->total()->text() == QStringLiteral("1.5 КБ"); }));
  // The lambda holds a reference to the local sawLit while the session outlives this scope, so the
  // connection is cut as soon as it has done its work.
  QObject::disconnect(watch);
  EXPECT_TRUE(sawLit) << "the RX lamp never lit";
  EXPECT_TRUE(spinUntil([&] { return !bar->rxCounter()->lamp()->isLit(); }, 3000)) << "the RX lamp stayed lit";
  EXPECT_FALSE(bar->txCounter()->lamp()->isLit());

  const int updatesBefore = bar->updates();
  ASSERT_EQ(QCoro::waitFor(session()->sendInput(QStringLiteral("AB"))), std::nullopt);
  // Two typed letters leave as 4 bytes: the counter shows what was sent, not the length of the
  // input. The nullopt above means that sending reported no error.
  EXPECT_TRUE(spinUntil([&] { return bar->txCounter()->total()->text() == QStringLiteral("4 Б"); }));
  EXPECT_GT(bar->updates(), updatesBefore);

  QCoro::waitFor(session()->closeLink());
  EXPECT_TRUE(spinUntil([&] { return bar->stateLabel()->text() == QStringLiteral("Отключено"); }));
  EXPECT_FALSE(bar->pulse()->isActive());
  EXPECT_FALSE(bar->lamp()->isLit());
}

TEST_F(StatusBarTest, TcpServerShowsItsClientCountOnlyWhileItHasClients) {
  const quint16 port = freePort();
  startWith(Json{{"kind", "tcpServer"}, {"bindAddress", "127.0.0.1"}, {"port", port}});
  StatusBar* bar = statusBar();
  // The task is not awaited. The test polls the label instead, which must settle on waiting for a
  // client while nobody is connected.
  session()->openLink();
  ASSERT_TRUE(spinUntil([&] { return bar->stateLabel()->text() == QStringLiteral("Ожидание клиента"); }));
  EXPECT_TRUE(bar->pulse()->isActive());
  EXPECT_FALSE(bar->clientsChip()->isVisibleTo(bar));

  // Sockets can be neither copied nor moved, so the vector holds pointers. It also owns them:
  // clearing it destroys the sockets and so drops all three connections.
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<QTcpSocket>());
    clients.back()->connectToHost(QHostAddress::LocalHost, port);
  }
  ASSERT_TRUE(spinUntil([&] { return bar->clientsChip()->value() == QStringLiteral("3"); }));
  EXPECT_TRUE(bar->clientsChip()->isVisibleTo(bar));
  EXPECT_TRUE(bar->clientsChip()->isLit());
  EXPECT_EQ(bar->clientsChip()->label(), QStringLiteral("КЛИЕНТОВ"));

  clients.clear();
  // At zero clients the chip is hidden rather than left showing "0".
  EXPECT_TRUE(spinUntil([&] { return !bar->clientsChip()->isVisibleTo(bar); }));
}

TEST_F(StatusBarTest, SerialLinkShowsTheFourModemLinesLitPerLine) {
  // The fake port's state is reached through free functions and outlasts a test, so it is cleared
  // both before and after.
  fake_serial::reset();
  fake_serial::PtyPort port(fake_serial::PortInfo{"COM7", "Test port"});
  startWith(Json{{"kind", "serial"}, {"portName", "COM7"}});
  StatusBar* bar = statusBar();
  // Set before the link opens, so the first reading already has these lines. 1 | 4 lights the
  // chips at index 0 and 2, as the table below expects.
  fake_serial::setInputSignals("COM7", 1 | 4);  // CTS and DCD
  session()->openLink();
  ASSERT_TRUE(spinUntil([&] { return bar->modemChips()[0]->isVisibleTo(bar) && bar->modemChips()[0]->isLit(); }));
  const bool expected[] = {true, false, true, false};
  const char* names[] = {"CTS", "DSR", "DCD", "RI"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(bar->modemChips()[i]->isVisibleTo(bar));
    EXPECT_EQ(bar->modemChips()[i]->label(), QLatin1String(names[i]));
    EXPECT_EQ(bar->modemChips()[i]->isLit(), expected[i]);
  }
  fake_serial::setInputSignals("COM7", 8);  // RI alone
  // Both conditions are needed: the new value replaces the old one, so CTS has to go dark as well
  // as RI light up.
  EXPECT_TRUE(spinUntil([&] { return bar->modemChips()[3]->isLit() && !bar->modemChips()[0]->isLit(); }));
  QCoro::waitFor(session()->closeLink());
  EXPECT_TRUE(spinUntil([&] { return !bar->modemChips()[0]->isVisibleTo(bar); })) << "modem chips stay after the link closed";
  fake_serial::reset();
}

// A serial port that is not there, with reconnecting on: the bar says it is being waited for.
TEST_F(StatusBarTest, SerialPortWaitedForShowsThatItWaits) {
  startWith(Json{{"kind", "serial"}, {"portName", "/dev/serial/by-id/quorl-absent-port"}, {"autoReconnect", true}});
  StatusBar* bar = statusBar();
  session()->openLink();
  // The session's state comes first and the bar follows with its own update, so each has its own
  // wait.
  ASSERT_TRUE(spinUntil([&] { return session()->linkStatus().state == LinkState::reconnecting; }));
  EXPECT_TRUE(spinUntil([&] { return bar->stateLabel()->text() == QStringLiteral("Переподключение…"); }));
  EXPECT_TRUE(bar->message()->text().startsWith(
      QStringLiteral("Ожидание порта /dev/serial/by-id/quorl-absent-port")))
      << bar->message()->text().toStdString();
  // Closing must also end the waiting for a port that never appeared, not just an open link.
  QCoro::waitFor(session()->closeLink());
  EXPECT_TRUE(spinUntil([&] { return bar->stateLabel()->text() == QStringLiteral("Отключено"); }));
}

TEST_F(StatusBarTest, LongMessageIsCutAndTheCountersStayOnTheBar) {
  // Nothing listens on a port from freePort(), so the connection is refused and the bar gets an
  // error message to show.
  SessionController refused(TcpClientConfig{.host = "127.0.0.1", .port = freePort()}, "r1", "refused");
  // A bar of its own, outside the main window, can be resized freely. It is declared after the
  // controller it points to and is therefore destroyed before it.
  StatusBar bar(&refused);
  bar.show();
  refused.openLink();
  ASSERT_TRUE(spinUntil([&] { return bar.stateLabel()->text() == QStringLiteral("Ошибка"); }));
  ASSERT_TRUE(bar.message()->isVisible());
  // text() keeps the full message whatever the width, while shownText() is what fits. The test
  // compares the two.
  const QString message = bar.message()->text();
  ASSERT_FALSE(message.isEmpty());
  // Room for a few characters of the message only.
  bar.resize(bar.minimumSizeHint().width() + 24, bar.height());
  QCoreApplication::processEvents();
  EXPECT_NE(bar.message()->shownText(), message);
  EXPECT_TRUE(bar.message()->shownText().endsWith(QChar(0x2026))) << bar.message()->shownText().toStdString();
  EXPECT_LE(bar.txCounter()->geometry().right(), bar.width());
  // The counter must keep at least its preferred width, so the missing space is taken from the
  // message alone.
  EXPECT_GE(bar.txCounter()->width(), bar.txCounter()->sizeHint().width());
  EXPECT_EQ(bar.lamp()->color(), ThemeFade::shared().theme().palette().error);
  EXPECT_FALSE(bar.pulse()->isActive()) << "an error does not pulse";

  bar.resize(1400, bar.height());
  QCoreApplication::processEvents();
  EXPECT_EQ(bar.message()->shownText(), message) << "a message that fits is not cut";
  refused.dispose();
}

TEST(BarIconsTest, EveryIconNameIsOneGlyphOfTheIconFont) {
  // Checked first because the glyph counts below mean nothing if another font stands in for the
  // icon font.
  ASSERT_EQ(Icons::family(), "Material Icons");
  const QFont font = Icons::font(24);
  // The font draws a whole icon name as one ligature. A name it does not know is laid out letter
  // by letter and gives several glyphs, so a misspelt name fails here.
  for (const QString& name : BarIcons::all()) {
    QTextLayout layout(name, font);
    // The layout has no glyph runs until a line has been created between beginLayout() and
    // endLayout().
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    // A text can be split into several runs, for example when a fallback font supplies part of it,
    // so the glyphs of all runs are added up.
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs += int(run.glyphIndexes().size());
    EXPECT_EQ(glyphs, 1) << name.toStdString() << " is not a ligature of the icon font";
  }
}

}  // namespace
}  // namespace quorl
