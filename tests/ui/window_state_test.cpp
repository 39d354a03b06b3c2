// Where the window opens and what it keeps of its bounds: the stored bounds' checks, the saving
// after a move or resize, never from a maximised window, the saving on close, and the automatic
// connection after the first frame.
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <gtest/gtest.h>

#include "models/session_config.h"
#include "services/window_state_service.h"
#include "session/session_controller.h"
#include "ui/window_fixture.h"

namespace quorl {
namespace {

using test::spinUntil;

Json windowDoc(Json x, Json y, Json width, Json height) {
  return Json{{"window", Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
}

TEST(RestoreWindowBounds, AcceptsOnlyBoundsWithinTheLimits) {
  const struct {
    const char* what;
    Json document;
    std::optional<QRect> expected;
  } cases[] = {
      {"no window", Json::object(), std::nullopt},
      {"window not an object", Json{{"window", Json::array({1, 2, 3, 4})}}, std::nullopt},
      {"smallest size at both coordinate ends", windowDoc(-10000, 20000, 400, 300), QRect(-10000, 20000, 400, 300)},
      {"ordinary", windowDoc(120, 80.4, 1500, 950), QRect(120, 80, 1500, 950)},
      {"width 399", windowDoc(0, 0, 399, 300), std::nullopt},
      {"height 299", windowDoc(0, 0, 400, 299), std::nullopt},
      {"x -10001", windowDoc(-10001, 0, 800, 600), std::nullopt},
      {"y 20001", windowDoc(0, 20001, 800, 600), std::nullopt},
      {"x 20001", windowDoc(20001, 0, 800, 600), std::nullopt},
      {"y -10001", windowDoc(0, -10001, 800, 600), std::nullopt},
      {"width a string", windowDoc(0, 0, "800", 600), std::nullopt},
      {"y missing", Json{{"window", Json{{"x", 0}, {"width", 800}, {"height", 600}}}}, std::nullopt},
      {"x null", windowDoc(nullptr, 0, 800, 600), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WindowStateService::restoreWindowBounds(c.document), c.expected);
  }
}

class WindowStateTest : public test::WindowFixture {
 protected:
  std::optional<QRectF> storedBounds() {
    const Json saved = flushedDocument();
    if (!saved.contains("window")) return std::nullopt;
    const Json& w = saved["window"];
    return QRectF(w["x"].get<double>(), w["y"].get<double>(), w["width"].get<double>(), w["height"].get<double>());
  }

  void closeAndWait() {
    QSignalSpy finished(_shell->guard(), &WindowStateGuard::exitFinished);
    window()->close();
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(spinUntil([&] { return !window()->isVisible(); }));
  }
};

TEST_F(WindowStateTest, WithoutStoredBoundsTheWindowOpensCentredAtTheDefaultSize) {
  start();
  EXPECT_EQ(window()->size(), WindowStateService::kDefaultSize);
  EXPECT_EQ(window()->minimumSize(), QSize(1020, 620));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred up to the rounding of odd sizes.
  EXPECT_LE(std::abs(window()->geometry().center().x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(window()->geometry().center().y() - screen.center().y()), 2);
}

TEST_F(WindowStateTest, StoredBoundsAreUsedExactlyAndRejectedOnesIgnored) {
  writeWorkspace(windowDoc(60, 40, 1200, 700));
  start();
  EXPECT_EQ(window()->geometry(), QRect(60, 40, 1200, 700));
  _shell.reset();
  _state.reset();
  _storage.reset();
  writeWorkspace(windowDoc(60, 40, 399, 700));
  start();
  EXPECT_EQ(window()->size(), WindowStateService::kDefaultSize);
}

TEST_F(WindowStateTest, ClosingSoonAfterAResizeWritesTheNewBounds) {
  writeWorkspace(windowDoc(60, 40, 1200, 700));
  start();
  window()->setGeometry(100, 90, 1300, 760);
  QTest::qWait(50);
  // Well inside the 700 ms of the bounds timer and the 600 ms of the delayed save.
  EXPECT_TRUE(_shell->guard()->boundsSavePending());
  closeAndWait();
  EXPECT_TRUE(_shell->guard()->isExiting());
  // Closed only after the file was written: read it straight from the disk.
  const Json saved = savedDocument();
  ASSERT_TRUE(saved.contains("window"));
  EXPECT_EQ(saved["window"]["x"], 100);
  EXPECT_EQ(saved["window"]["y"], 90);
  EXPECT_EQ(saved["window"]["width"], 1300);
  EXPECT_EQ(saved["window"]["height"], 760);
}

TEST_F(WindowStateTest, ClosingHandsOverTheValueOfTheFieldBeingEdited) {
  start();
  // A field that writes its value when it loses the focus, as the panels' fields do.
  state().sessions().addSession(SessionKind::serial);
  auto* field = new QLineEdit(window());
  field->show();
  field->setFocus();
  QObject::connect(field, &QLineEdit::editingFinished, field, [this, field] {
    state().activeSession()->setTitle(field->text().toStdString());
  });
  QApplication::setActiveWindow(window());
  ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
  field->setText(QStringLiteral("Щит 3"));
  closeAndWait();
  EXPECT_EQ(savedDocument()["sessions"][0]["title"], "Щит 3");
}

TEST_F(WindowStateTest, ClosingWithoutChangesKeepsAPasswordAnOlderVersionStoredInTheClear) {
  const Json connection = {{"kind", "sshTunnel"}, {"sshHost", "gw"},   {"username", "op"},
                           {"password", "Old-Clear-Pa55"}, {"targetHost", "10.0.0.5"}, {"targetPort", 502}};
  writeWorkspace(Json{{"sessions", {Json{{"id", "s1"}, {"title", "Шлюз"}, {"connection", connection}}}}});
  start();
  closeAndWait();
  // Sealed when the user's key store gives a key; without one the file keeps its own text.
  const std::string stored = savedDocument()["sessions"][0]["connection"]["password"].get<std::string>();
  EXPECT_TRUE(stored == "Old-Clear-Pa55" || isSealedSecret(stored)) << stored;
}

TEST_F(WindowStateTest, BoundsOfAMaximisedWindowAreNeverStored) {
  writeWorkspace(windowDoc(60, 40, 1200, 700));
  start();
  window()->setGeometry(70, 50, 1210, 710);
  // The move is kept after the bounds timer and the delayed save.
  ASSERT_TRUE(spinUntil([&] { return storedBounds() == QRectF(70, 50, 1210, 710); }, 8000));

  window()->showMaximized();
  ASSERT_TRUE(spinUntil([&] { return window()->isMaximized(); }));
  QTest::qWait(WindowStateGuard::kBoundsSaveDelayMs + 300);
  EXPECT_EQ(sessions().windowBounds, QRectF(70, 50, 1210, 710));
  // Closing while maximised keeps the last normal bounds too.
  closeAndWait();
  const Json saved = savedDocument();
  EXPECT_EQ(saved["window"]["width"], 1210);
  EXPECT_EQ(saved["window"]["x"], 70);
}

TEST_F(WindowStateTest, FlaggedSessionsConnectAfterTheFirstFrame) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  {
    // The sessions as a previous run left them: one flagged, one not.
    start(false);
    TcpClientConfig flagged;
    flagged.host = "127.0.0.1";
    flagged.port = server.serverPort();
    SessionController* first = sessions().addSession(SessionKind::tcpClient);
    first->updateConnection(flagged);
    first->setAutoConnect(true);
    SessionController* second = sessions().addSession(SessionKind::tcpClient);
    TcpClientConfig quiet = flagged;
    second->updateConnection(quiet);
    state().persist();
    QCoro::waitFor(_storage->flush());
    _shell.reset();
    _state.reset();
    _storage.reset();
  }
  start(false);
  QTest::qWait(300);
  EXPECT_FALSE(server.hasPendingConnections());  // nothing before the window is on screen
  _shell->show();
  ASSERT_TRUE(spinUntil([&] { return server.hasPendingConnections(); }));
  std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
  ASSERT_TRUE(spinUntil([&] {
    return sessions().state().sessions[0]->linkStatus().state == LinkState::connected;
  }));
  QTest::qWait(300);
  EXPECT_FALSE(server.hasPendingConnections());
  EXPECT_EQ(sessions().state().sessions[1]->linkStatus().state, LinkState::idle);
}

}  // namespace
}  // namespace quorl
