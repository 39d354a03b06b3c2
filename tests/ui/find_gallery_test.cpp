// Pictures of the find bar open over the output, in both themes: a text view with several
// matches (one current), and a hex view with a byte sequence crossing a dump line. Each is
// checked for missing glyphs.
#include <QTcpServer>
#include <QTcpSocket>

#include "screens/find_bar.h"
#include "screens/send_input.h"
#include "screens/terminal_view.h"
#include "session/session_controller.h"
#include "ui/gallery_support.h"

namespace quorl {
namespace {

using test::spinUntil;

class FindGallery : public test::GalleryFixture {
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

  template <class T>
  T* part(const QString& prefix, SessionController* session) {
    return window()->findChild<T*>(prefix + QString::fromStdString(session->id()));
  }

  void settle(SessionController* session, std::uint64_t rxBytes, FindBar* bar) {
    ASSERT_TRUE(spinUntil([&] { return session->buffer().rxBytes() >= rxBytes; }));
    ASSERT_TRUE(spinUntil([&] { return !bar->isCounting(); }));
    QTest::qWait(300);  // entrances
  }

  void type(FindBar* bar, const QString& text) {
    bar->field()->setText(text);
    Q_EMIT bar->field()->textEdited(text);
  }
};

TEST_F(FindGallery, FindInTextAndHexInBothThemes) {
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 780}}}});
  start();
  QTcpServer peerServer;
  ASSERT_TRUE(peerServer.listen(QHostAddress::LocalHost, 0));

  for (const bool dark : {true, false}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(theme.toStdString());
    ThemeFade::shared().setTheme(dark ? AppTheme::dark() : AppTheme::light(), false);
    while (!sessions().state().sessions.empty())
      QCoro::waitFor(sessions().closeSession(sessions().state().sessions.front().get()));

    SessionController* session = connectTo(peerServer.serverPort());
    ASSERT_TRUE(spinUntil([&] { return peerServer.hasPendingConnections(); }));
    QTcpSocket* peer = peerServer.nextPendingConnection();
    TerminalView* view = part<TerminalView>(QStringLiteral("term-"), session);
    FindBar* bar = part<FindBar>(QStringLiteral("find-"), session);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(bar, nullptr);

    // Text: a controller's console with a few relay lines; "relay 3" found, the second current.
    QByteArray console = "QUORL controller ready\r\nboot: relays 22, dimmers 8, DALI lines 2\r\n";
    for (int i = 1; i <= 12; ++i)
      console += QStringLiteral("relay %1 -> %2  (pulse 0.5 s)  температура щита 23.%3 °C\r\n")
                     .arg(i % 4 + 1)
                     .arg(i % 2 ? QStringLiteral("ON") : QStringLiteral("OFF"))
                     .arg(i)
                     .toUtf8();
    // The last line ends so that its CR closes a dump line and its LF opens the next.
    QByteArray status = "status: Relay 3 stuck, check RELAY 3 wiring";
    while ((console.size() + status.size()) % 16 != 15) status += '.';
    console += status + "\r\n";
    peer->write(console);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    type(bar, QStringLiteral("relay 3"));
    settle(session, std::uint64_t(console.size()), bar);
    bar->findNext();
    QTest::qWait(100);
    test::expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("find-text-") + theme);

    // Hex: the same bytes as a dump; CR LF found, the current pair split across two lines.
    session->setDisplay(session->display().copyWith({.viewMode = ViewMode::hex}));
    type(bar, QStringLiteral("0D 0A"));
    ASSERT_TRUE(spinUntil([&] { return !bar->isCounting(); }));
    bool split = false;
    for (int i = 0; i < 20 && !split; ++i) {
      bar->findNext();
      const auto row = bar->search()->currentRow();
      const auto hits = bar->search()->hits(*row);
      split = !hits.empty() && hits.back().current && hits.back().from == 15 && hits.back().to == 16;
    }
    EXPECT_TRUE(split) << "a CR LF across two dump lines";
    QTest::qWait(100);
    test::expectNoMissingGlyphs(window());
    save(shot(), QStringLiteral("find-hex-") + theme);
  }
}

}  // namespace
}  // namespace quorl
