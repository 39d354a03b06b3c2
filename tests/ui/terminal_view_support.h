#pragma once
// A real session connected to a loopback peer, shown in a terminal view on the offscreen
// platform: the peer writes bytes, the session ticks them into its buffer, the view paints them.
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "screens/terminal_view.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"

namespace quorl::test {

class TerminalViewFixture : public ::testing::Test {
 protected:
  void SetUp() override { ThemeFade::shared().setTheme(AppTheme::dark(), false); }

  void TearDown() override {
    _view.reset();
    if (_session) _session->dispose();
    _session.reset();
  }

  // A session with `display` connected to the peer, shown in a view of `size`.
  void open(DisplaySettings display = {}, QSize size = {900, 420}, bool connect = true) {
    ASSERT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
    TcpClientConfig config;
    config.host = "127.0.0.1";
    config.port = _server.serverPort();
    _session = std::make_unique<SessionController>(config, "view-test", "view", SessionOptions{false, display, {}, {}});
    _view = std::make_unique<TerminalView>(_session.get());
    _view->resize(size);
    _view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_view.get()));
    if (!connect) return;
    _session->openLink();
    ASSERT_TRUE(spinUntil([&] { return _server.hasPendingConnections() || _peer; }));
    _peer = _server.nextPendingConnection();
    ASSERT_TRUE(spinUntil([&] { return _session->linkStatus().state == LinkState::connected; }));
  }

  // The peer writes `bytes`; returns once the session has shown them.
  void receive(const QByteArray& bytes) {
    const std::uint64_t before = _session->buffer().rxBytes();
    _peer->write(bytes);
    ASSERT_TRUE(spinUntil([&] { return _session->buffer().rxBytes() >= before + std::uint64_t(bytes.size()); }));
    QCoreApplication::processEvents();
    // New rows fade in: pictures are taken once they are fully there.
    ASSERT_TRUE(spinUntil([&] { return !_view->isAnimatingEntrance(); }));
  }

  int rowCount() const { return int(_session->buffer().rowCount()); }
  const TerminalRow& row(int index) const { return _session->buffer().rowAt(std::size_t(index)); }

  QImage picture() { return _view->viewport()->grab().toImage(); }

  // Whether some pixel inside `area` of `image` is `color` drawn over the background with at least
  // `strength` coverage (text is antialiased: a glyph's pixels blend its colour into the
  // background), within a few levels on every channel.
  static bool hasColor(const QImage& image, const QRectF& area, const QColor& color, double strength = 0.6) {
    const QColor background = ThemeFade::shared().theme().palette().background;
    const double bg[3] = {background.redF(), background.greenF(), background.blueF()};
    const double d[3] = {color.redF() - bg[0], color.greenF() - bg[1], color.blueF() - bg[2]};
    const double norm = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
      for (int x = box.left(); x <= box.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        const double p[3] = {pixel.redF() - bg[0], pixel.greenF() - bg[1], pixel.blueF() - bg[2]};
        const double a = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / norm;
        if (a < strength) continue;
        double residual = 0;
        for (int c = 0; c < 3; ++c) residual = std::max(residual, std::abs(p[c] - a * d[c]));
        if (residual <= 10.0 / 255) return true;
      }
    }
    return false;
  }

  // Whether anything but the background is drawn inside `area`.
  static bool hasInk(const QImage& image, const QRectF& area) {
    const QColor background = ThemeFade::shared().theme().palette().background;
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (image.pixelColor(x, y) != background) return true;
    return false;
  }

  const TerminalPalette& palette() const { return ThemeFade::shared().theme().palette(); }

  QTcpServer _server;
  QTcpSocket* _peer = nullptr;
  std::unique_ptr<SessionController> _session;
  std::unique_ptr<TerminalView> _view;
};

}  // namespace quorl::test
