// The README's walk-through without hardware, done by the real window: `quorl sim` started as a
// user starts it, a TCP client tab connected to it in the DAV view, UPTIME and FW_VERSION asked
// for and answered. The picture of it (dark theme, 1280 × 720) is docs/try-without-hardware.png:
// `make screenshots` writes it as window-readme-sim-dark.png.
#include <QProcess>
#include <csignal>

#include "core/build_info.h"
#include "session/session_controller.h"
#include "ui/gallery_support.h"

namespace quorl {
namespace {

using test::spinUntil;

constexpr int kWaitMs = 10000;

class ReadmePicture : public test::GalleryFixture {};

// The frame `quorl build` gives for one catalogue operation, as bytes.
QByteArray builtFrame(const QString& op, const QString& id) {
  QProcess build;
  build.start(QStringLiteral(QUORL_CLI_PATH), {"build", "--op", op, "--id", id});
  if (!build.waitForFinished(kWaitMs) || build.exitCode() != 0) return {};
  return QByteArray::fromHex(build.readAllStandardOutput().trimmed().replace(' ', ""));
}

TEST_F(ReadmePicture, TcpClientTabOnTheSimulatorDark) {
  QProcess sim;
  sim.start(QStringLiteral(QUORL_CLI_PATH), {"sim", "--listen", "127.0.0.1:0", "--uptime", "93784"});
  ASSERT_TRUE(sim.waitForStarted(kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim.canReadLine(); }, kWaitMs)) << sim.readAllStandardError().toStdString();
  const QString listening = QString::fromUtf8(sim.readLine()).trimmed();
  ASSERT_TRUE(listening.startsWith("listening on 127.0.0.1:")) << listening.toStdString();
  const int port = listening.section(':', -1).toInt();

  // The tab as the README has the reader set it up: host, port, the DAV view.
  writeWorkspace(Json{{"window", Json{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 720}}},
                      {"sessions", Json::array({Json{{"id", "sim"}, {"title", "Симулятор DAV"},
                                                     {"connection", Json{{"kind", "tcpClient"}, {"host", "127.0.0.1"},
                                                                         {"port", port}}},
                                                     {"display", Json{{"viewMode", "protocol"}}}}})}});
  BuildInfo::current() = QCoro::waitFor(BuildInfo::load());  // the header shows the version, as at start-up
  start();
  ThemeFade::shared().setTheme(AppTheme::dark(), false);
  ASSERT_EQ(window()->size(), QSize(1280, 720));
  SessionController* session = state().activeSession();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(session->display().viewMode, ViewMode::protocol);
  QCoro::waitFor(session->toggleConnection());
  ASSERT_TRUE(spinUntil([&] { return session->linkStatus().state == LinkState::connected; }, kWaitMs));

  // UPTIME (72) and the firmware version (73) of the catalogue, as the frame builder sends them.
  const QByteArray uptime = builtFrame(QStringLiteral("72"), QStringLiteral("1"));
  const QByteArray firmware = builtFrame(QStringLiteral("73"), QStringLiteral("2"));
  ASSERT_FALSE(uptime.isEmpty());
  ASSERT_FALSE(firmware.isEmpty());
  for (const QByteArray& frame : {uptime, firmware, uptime}) {
    const std::optional<QString> failure = QCoro::waitFor(session->sendBytes(frame));
    ASSERT_FALSE(failure) << failure->toStdString();
  }
  // Each request is answered: three frames out, three well-formed replies back.
  ASSERT_TRUE(spinUntil([&] { return session->buffer().rxBytes() > 0 && session->buffer().rowCount() >= 6; }, kWaitMs));
  const std::string exported = session->exportText();
  EXPECT_NE(exported.find("аптайм 1 д 2 ч 3 мин 4 с (93784 с)"), std::string::npos) << exported;
  QTest::qWait(400);  // entrances
  test::expectNoMissingGlyphs(window());
  save(shot(), QStringLiteral("readme-sim-dark"));

  ::kill(pid_t(sim.processId()), SIGTERM);
  ASSERT_TRUE(sim.waitForFinished(kWaitMs));
  EXPECT_EQ(sim.exitCode(), 0);
}

}  // namespace
}  // namespace quorl
