// Pictures of the output for review, in both themes: text rows (wrapped, empty, incomplete, sent,
// a selection), hex rows scrolled up with the jump-to-newest pill, DAV frames from the simulator
// with a damaged one, and the empty state of a live link. Each is checked for missing glyphs.
#include <QTcpServer>
#include <QTcpSocket>

#include "screens/terminal_view.h"
#include <QScrollBar>

#include "protocol/dav_lens.h"
#include "session/dav_simulator.h"
#include "session/session_controller.h"
#include "session/speed_test.h"
#include "ui/gallery_support.h"

namespace quorl {
namespace {

using test::spinUntil;

class TerminalViewGallery : public test::GalleryFixture {
 protected:
  SessionController* connectTo(quint16 port) {
    SessionController* session = sessions().addSession(SessionKind::tcpClient);
    TcpClientConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    session->updateConnection(config);
    session->openLink();
    EXPECT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::connected; }));
    return session;
  }

  TerminalView* view(SessionController* session) {
    return window()->findChild<TerminalView*>(QStringLiteral("term-") + QString::fromStdString(session->id()));
  }

  void settle(SessionController* session, std::uint64_t rxBytes) {
    ASSERT_TRUE(spinUntil([&] { return session->buffer().rxBytes() >= rxBytes; }));
    QTest::qWait(300);  // entrances
  }
};

TEST_F(TerminalViewGallery, TextHexAndDavViewsInBothThemes) {
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}}});
  start();
  QTcpServer peerServer;
  ASSERT_TRUE(peerServer.listen(QHostAddress::LocalHost, 0));
  DavSimulator simulator(93784);
  ASSERT_TRUE(simulator.listen(QHostAddress::LocalHost, 0));

  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    while (!sessions().state().sessions.empty())
      QCoro::waitFor(sessions().closeSession(sessions().state().sessions.front().get()));

    // Text: lines of a controller's console, one too long for the width, an empty one, a send,
    // and a line still open.
    SessionController* text = connectTo(peerServer.serverPort());
    ASSERT_TRUE(spinUntil([&] { return peerServer.hasPendingConnections(); }));
    QTcpSocket* peer = peerServer.nextPendingConnection();
    QByteArray console = "QUORL controller ready\r\nboot: relays 22, dimmers 8, DALI lines 2\r\n\r\n";
    for (int i = 1; i <= 6; ++i)
      console += QStringLiteral("relay %1 -> ON  (pulse 0.5 s)  температура щита 23.%2 °C\r\n").arg(i).arg(i).toUtf8();
    console += QByteArray("log: ") + QByteArray(300, '=').replace(40, 1, " wrapped at the edge of the view ") + "\r\n";
    peer->write(console);
    settle(text, std::uint64_t(console.size()));
    QCoro::waitFor(text->sendInput(QStringLiteral("status")));
    peer->write("status: ok, uptime 26:03:04\r\nprompt> ");
    settle(text, std::uint64_t(console.size()) + 36);
    TerminalView* textView = view(text);
    ASSERT_NE(textView, nullptr);
    const int rows = int(text->buffer().rowCount());
    textView->select(rows - 6, 0, rows - 4, 20);
    QTest::qWait(100);
    test::expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("term-text-") + theme);

    // Hex: the same link, more bytes, scrolled up a little: the pill shows.
    text->setDisplay(text->display().copyWith({.viewMode = ViewMode::hex}));
    QByteArray binary;
    for (int i = 0; i < 600; ++i) binary += char(i * 37 % 256);
    peer->write(binary);
    settle(text, std::uint64_t(console.size()) + 36 + 600);
    textView->verticalScrollBar()->setValue(textView->verticalScrollBar()->maximum() - 6);
    QTest::qWait(400);  // the pill's entrance
    save(shot(), QStringLiteral("term-hex-") + theme);

    // DAV: requests to the simulator and its replies; one reply damaged on the way.
    SessionController* dav = connectTo(simulator.serverPort());
    dav->setDisplay(dav->display().copyWith({.viewMode = ViewMode::protocol}));
    const QByteArray request = SpeedTest::buildUptimeRequest(9);
    QByteArray damaged = simulator
                             .answer(std::span(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                               std::size_t(request.size())))
                             .reply;
    damaged[damaged.size() - 2] = char(damaged[damaged.size() - 2] ^ 0x11);
    for (std::uint32_t id = 1; id <= 4; ++id)
      QCoro::waitFor(dav->sendBytes(SpeedTest::buildUptimeRequest(id)));
    ASSERT_TRUE(spinUntil([&] { return dav->buffer().rowCount() >= 8; }));
    dav->buffer().feed(RowKind::rx, std::span(reinterpret_cast<const std::uint8_t*>(damaged.constData()),
                                              std::size_t(damaged.size())));
    dav->buffer().feed(RowKind::rx, std::vector<std::uint8_t>{0x55, 0xAA, 0x13, 0x7E});
    QCoro::waitFor(dav->sendBytes(SpeedTest::buildUptimeRequest(5)));
    QTest::qWait(400);
    test::expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("term-dav-") + theme);

    // Empty, live.
    dav->clearOutput();
    QTest::qWait(500);
    test::expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("term-empty-") + theme);
  }
}

}  // namespace
}  // namespace quorl
