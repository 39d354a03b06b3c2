// The speed test window on a real session linked to the DAV simulator over loopback: the idle
// look, a run moving the figures, the time-out field's bounds, a peer that never answers, a link
// drop during a run, closing during a run, and the chart's scale.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "dialogs/speed_chart.h"
#include "dialogs/speed_test_window.h"
#include "session/speed_test.h"
#include "ui/tool_fixtures.h"

namespace quorl {
namespace {

using test::spinUntil;
using test::waitForTopLevel;

// figure() looks a value up by its caption, so these strings must match the window's captions
// letter for letter. They are kept apart from the counters because they show a dash until there is
// something to measure.
const QStringList kFigures = {QStringLiteral("последняя секунда"), QStringLiteral("в среднем"),
                              QStringLiteral("лучшая секунда"), QStringLiteral("круг")};
// The counters start at "0" rather than a dash, since nothing sent is already a valid count.
const QStringList kCounters = {QStringLiteral("Отправлено"), QStringLiteral("Принято"), QStringLiteral("Запоздало"),
                               QStringLiteral("Без ответа")};

// Searches the session's whole exported text. The note about resumed output may come some time
// after the window closes, so callers poll this through spinUntil.
bool rowsContain(const SessionController& session, const std::string& text) {
  const std::string all = session.exportText();
  return all.find(text) != std::string::npos;
}

// Tests set _session before calling open(), either through startSimulator() and connectSession()
// or by building a controller of their own.
class SpeedTestWindowTest : public test::ToolWindowTest {
 protected:
  // The window is found by its object name among the top-level widgets, and the result can be
  // null, so each test asserts on it before going on.
  SpeedTestWindow* open() {
    showSpeedTestWindow(_host.get(), *_session);
    return waitForTopLevel<SpeedTestWindow>(QStringLiteral("speedTestWindow"));
  }
};

TEST_F(SpeedTestWindowTest, IdleOnADisconnectedSession) {
  TcpClientConfig config;
  config.port = 9;
  // openLink() is not called in this test, so the port only fills in the config and the start
  // button has no link to work with.
  _session = std::make_unique<SessionController>(ConnectionConfig(config), "idle", "Нет связи");
  SpeedTestWindow* window = open();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->startStopButton()->isEnabled());
  EXPECT_EQ(window->startStopButton()->text(), "Старт");
  EXPECT_EQ(window->chart()->hint(), "Нажмите «Старт»");
  EXPECT_EQ(window->stateLabel()->text(), "");
  for (const QString& caption : kFigures) EXPECT_EQ(window->figure(caption)->text(), "—") << caption.toStdString();
  for (const QString& caption : kCounters) EXPECT_EQ(window->figure(caption)->text(), "0") << caption.toStdString();
  EXPECT_EQ(window->timeoutField()->text(), "1000");
  test::expectIconsReadByMeaning(window);
}

TEST_F(SpeedTestWindowTest, TimeoutFieldTakesOnlyTenToSixtyThousand) {
  startSimulator();
  connectSession();
  SpeedTestWindow* window = open();
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* text;
    // The time-out the test holds after the text is entered. For a refused text this is the value
    // left by the case before.
    int inForce;
  };
  // Whole texts, as a paste puts them in.
  const Case cases[] = {{"5", 1000}, {"50", 50}, {"60001", 50}, {"9", 50}, {"10", 10}, {"60000", 60000}, {"", 60000}};
  // The order of the cases matters because they share one window. "50" is taken, then "60001" and
  // "9" are refused and leave 50 in force. The empty text at the end leaves the 60000 of the case
  // before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    window->timeoutField()->setText(QString::fromLatin1(c.text));
    EXPECT_EQ(window->test().timeoutMs(), c.inForce);
  }
  // Typed key by key, every step counts: 6 is ignored, 60 … 6000 are taken, 60001 is not.
  window->timeoutField()->clear();
  QTest::keyClicks(window->timeoutField(), QStringLiteral("60001"));
  // 6000 also shows that typing replaced the 60000 left by the table: the last accepted step wins,
  // not the last full text.
  EXPECT_EQ(window->test().timeoutMs(), 6000);
  // Letters are not taken at all.
  window->timeoutField()->clear();
  QTest::keyClicks(window->timeoutField(), QStringLiteral("abc"));
  EXPECT_EQ(window->timeoutField()->text(), "");
  // Neither clearing the field nor the rejected letters touch the value, so the 6000 from the
  // typed digits is still in force.
  EXPECT_EQ(window->test().timeoutMs(), 6000);
}

TEST_F(SpeedTestWindowTest, RunMovesTheFiguresAndCloseResumesTheOutput) {
  startSimulator();
  connectSession();
  SpeedTestWindow* window = open();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->startStopButton()->isEnabled());
  QTest::mouseClick(window->startStopButton(), Qt::LeftButton);
  // Nothing is awaited between the click and these checks, so the click handler itself has to
  // start the run and update the label, the button, the field and the hint.
  EXPECT_TRUE(window->test().running());
  EXPECT_EQ(window->stateLabel()->text(), "идёт");
  EXPECT_EQ(window->startStopButton()->text(), "Стоп");
  EXPECT_FALSE(window->timeoutField()->isEnabled());
  EXPECT_EQ(window->chart()->hint(), "идёт первая секунда…");

  // The chart gets its first point when the first second closes, and the hint has to be gone by
  // then.
  ASSERT_TRUE(spinUntil([&] { return window->chart()->values().size() >= 1; }, 8000));
  EXPECT_EQ(window->chart()->hint(), "");
  // Between two closed seconds the chart is not repainted, although the window refreshes.
  QTest::qWait(100);
  const int paints = window->chart()->paintCount();
  QTest::qWait(1000);
  // A wait of one second can take in the close of a second, which does repaint the chart, so a few
  // paints are allowed. A repaint on every refresh of the window would go over the limit.
  EXPECT_LE(window->chart()->paintCount() - paints, 3);

  // The best second has a wait of its own, as it may be filled in later than the chart's first
  // point. Once it is there, the other three figures must have values too.
  ASSERT_TRUE(spinUntil([&] { return window->figure(QStringLiteral("лучшая секунда"))->text() != "—"; }, 8000));
  for (const QString& caption : kFigures) EXPECT_NE(window->figure(caption)->text(), "—") << caption.toStdString();
  EXPECT_GT(window->figure(QStringLiteral("Отправлено"))->text().toInt(), 0);
  EXPECT_GT(window->figure(QStringLiteral("Принято"))->text().toInt(), 0);
  EXPECT_TRUE(window->unitLine(QStringLiteral("круг"))->text().contains(", лучший "));
  EXPECT_TRUE(_session->capturing());

  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("speedClose")), Qt::LeftButton);
  // The window pointer is not used from here on, because the window may already be destroyed. The
  // checks that follow go through the session.
  ASSERT_TRUE(spinUntil([&] { return test::findTopLevel(QStringLiteral("speedTestWindow")) == nullptr; }));
  // The reply to the last request is taken off the line first, even with the window gone.
  ASSERT_TRUE(spinUntil([&] { return !_session->capturing(); }));
  ASSERT_TRUE(spinUntil([&] { return rowsContain(*_session, "Вывод возобновлён"); }));
  // The replies were taken by the run while the session was capturing, so none of their bytes may
  // turn up in the session's buffer.
  EXPECT_EQ(_session->buffer().rxBytes(), 0u);
}

TEST_F(SpeedTestWindowTest, StopKeepsTheFiguresAndShowsStopped) {
  startSimulator();
  connectSession();
  SpeedTestWindow* window = open();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window->startStopButton(), Qt::LeftButton);
  // More than ten replies make sure a round trip has been measured before the stop, so the check
  // that its figure is kept has something to find.
  ASSERT_TRUE(spinUntil([&] { return window->figure(QStringLiteral("Принято"))->text().toInt() > 10; }));
  QTest::mouseClick(window->startStopButton(), Qt::LeftButton);
  EXPECT_FALSE(window->test().running());
  EXPECT_EQ(window->stateLabel()->text(), "остановлен");
  EXPECT_EQ(window->startStopButton()->text(), "Старт");
  EXPECT_TRUE(window->timeoutField()->isEnabled());
  EXPECT_NE(window->figure(QStringLiteral("круг"))->text(), "—");
  EXPECT_NE(window->figure(QStringLiteral("Принято"))->text(), "0");
}

// A peer that takes every request and never answers: each request runs out its time-out, the
// counters say so, the chart stays at zero replies per second, and the run still stops on request.
TEST_F(SpeedTestWindowTest, SilentPeerCountsTimeOutsAndNoReplies) {
  QTcpServer silent;
  // Port 0 lets the system choose a free port, which is read back below for the session's config.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  qint64 heard = 0;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    // One signal can stand for several waiting connections, so the loop takes them until none is
    // left. Each socket only reads and counts bytes and writes nothing back, which is what makes
    // the peer silent.
    while (QTcpSocket* socket = silent.nextPendingConnection())
      QObject::connect(socket, &QTcpSocket::readyRead, [&heard, socket] { heard += socket->readAll().size(); });
  });
  TcpClientConfig config;
  config.host = "127.0.0.1";
  config.port = silent.serverPort();
  _session = std::make_unique<SessionController>(ConnectionConfig(config), "silent", "Молчун");
  QCoro::waitFor(_session->openLink());
  ASSERT_TRUE(spinUntil([&] { return _session->canSend(); }));

  SpeedTestWindow* window = open();
  ASSERT_NE(window, nullptr);
  // Set before the start, because the field is disabled during a run. At 100 ms, three requests
  // without an answer take about 0.3 s, far below the limit of the wait.
  window->timeoutField()->setText(QStringLiteral("100"));
  QTest::mouseClick(window->startStopButton(), Qt::LeftButton);
  EXPECT_EQ(window->stateLabel()->text(), "идёт");
  ASSERT_TRUE(spinUntil([&] { return window->figure(QStringLiteral("Без ответа"))->text().toInt() >= 3; }, 10000));
  ASSERT_TRUE(spinUntil([&] { return !window->chart()->values().empty(); }, 10000));
  EXPECT_TRUE(window->test().running());
  EXPECT_EQ(window->stateLabel()->text(), "идёт");
  EXPECT_EQ(window->figure(QStringLiteral("Принято"))->text(), "0");
  EXPECT_EQ(window->figure(QStringLiteral("Запоздало"))->text(), "0");
  // With no replies the rates are real zeros, the average with one decimal place. The best second
  // and the round trip have nothing to show and keep their dash.
  EXPECT_EQ(window->figure(QStringLiteral("последняя секунда"))->text(), "0");
  EXPECT_EQ(window->figure(QStringLiteral("в среднем"))->text(), "0.0");
  EXPECT_EQ(window->figure(QStringLiteral("лучшая секунда"))->text(), "—");
  EXPECT_EQ(window->figure(QStringLiteral("круг"))->text(), "—");
  for (int perSecond : window->chart()->values()) EXPECT_EQ(perSecond, 0);
  // Even a line of zeros gets a scale of 1, so the chart never has a scale of zero height here.
  EXPECT_EQ(window->chart()->scaleTop(), 1);

  QTest::mouseClick(window->startStopButton(), Qt::LeftButton);
  EXPECT_FALSE(window->test().running());
  EXPECT_EQ(window->stateLabel()->text(), "остановлен");
  EXPECT_EQ(window->startStopButton()->text(), "Старт");
  EXPECT_TRUE(window->startStopButton()->isEnabled());
  EXPECT_FALSE(window->errorLabel()->isVisibleTo(window)) << window->errorLabel()->text().toStdString();
  // Every request but the one in flight when the run stopped timed out, and each reached the peer.
  const int sent = window->figure(QStringLiteral("Отправлено"))->text().toInt();
  const int timedOut = window->figure(QStringLiteral("Без ответа"))->text().toInt();
  EXPECT_GE(timedOut, 3);
  EXPECT_LE(sent - timedOut, 1) << sent << " sent, " << timedOut << " timed out";
  // The last bytes may still be on their way, hence the wait. One built request gives the length
  // for all of them, so the sum relies on requests being no shorter for other arguments.
  ASSERT_TRUE(spinUntil([&] { return heard >= qint64(sent) * SpeedTest::buildUptimeRequest(1).size(); }))
      << heard << " bytes heard for " << sent << " requests";
}

TEST_F(SpeedTestWindowTest, LinkDropStopsTheRunUntilTheLinkIsBack) {
  startSimulator();
  connectSession();
  // Read while the simulator still exists. The new one must listen on the same port, because the
  // session's config keeps pointing at it.
  const quint16 port = _sim->serverPort();
  SpeedTestWindow* window = open();
  ASSERT_NE(window, nullptr);
  window->timeoutField()->setText(QStringLiteral("100"));
  QTest::mouseClick(window->startStopButton(), Qt::LeftButton);
  // Some replies have to arrive first, so that the drop hits a run that was really working.
  ASSERT_TRUE(spinUntil([&] { return window->test().received() > 5; }));

  _sim.reset();  // the controller goes away with every client
  ASSERT_TRUE(spinUntil([&] { return !window->test().running(); }, 8000));
  EXPECT_TRUE(window->errorLabel()->isVisibleTo(window));
  EXPECT_FALSE(window->errorLabel()->text().isEmpty());
  EXPECT_EQ(window->errorLabel()->text(), *window->test().lastError());
  EXPECT_EQ(window->stateLabel()->text(), "остановлен");
  // The run may stop before the session reports that it cannot send, so the button is checked only
  // after this second wait.
  ASSERT_TRUE(spinUntil([&] { return !_session->canSend(); }));
  EXPECT_FALSE(window->startStopButton()->isEnabled());

  startSimulator(port);
  QCoro::waitFor(_session->openLink());
  // The same window follows the link: the button comes back without the window being opened again.
  ASSERT_TRUE(spinUntil([&] { return window->startStopButton()->isEnabled(); }));
}

TEST(SpeedChartScale, RoundsTheBestSecondUpToANiceNumber) {
  // A value already on a step stays there, as 80 does, and one just above it moves to the next, as
  // 81 goes to 100.
  const std::pair<int, int> cases[] = {{1, 1},   {2, 2},    {3, 4},    {7, 8},     {9, 10},    {80, 80},
                                       {81, 100}, {130, 200}, {150, 200}, {410, 500}, {820, 1000}, {5001, 8000}};
  for (const auto& [best, top] : cases) EXPECT_EQ(SpeedChart::niceCeiling(best), top) << best;
  EXPECT_EQ(SpeedChart::gridLabels(200), (std::vector<int>{0, 50, 100, 150, 200}));
  // Labels stand at the quarters of the scale, rounded to whole numbers. For a top of 1 the
  // quarters 0.25, 0.5 and 0.75 become 0, 1 and 1, which is why labels repeat.
  EXPECT_EQ(SpeedChart::gridLabels(1), (std::vector<int>{0, 0, 1, 1, 1}));

  SpeedChart chart;
  chart.setValues({90, 130, 20}, false);
  EXPECT_EQ(chart.scaleTop(), 200);
  // New values replace the old ones, so the scale also comes down again, from 200 to 1.
  chart.setValues({0, 0}, false);
  EXPECT_EQ(chart.scaleTop(), 1);
}

// The last round trip chooses the unit: 999 stays in microseconds and 1000 becomes "1.0" in
// milliseconds. The best one names its own unit only when it differs, as in "мс, лучший 850 мкс",
// and is left out when there is none.
TEST(SpeedTestFigures, RoundTripsBelowAMillisecondInMicroseconds) {
  using std::chrono::microseconds;
  using Us = std::optional<microseconds>;
  const struct {
    Us last, best;
    const char* value;
    const char* unitLine;
  } cases[] = {
      {std::nullopt, std::nullopt, "—", "мс"},
      {microseconds(85), microseconds(60), "85", "мкс, лучший 60"},
      {microseconds(0), microseconds(0), "0", "мкс, лучший 0"},
      {microseconds(999), std::nullopt, "999", "мкс"},
      {microseconds(1000), microseconds(850), "1.0", "мс, лучший 850 мкс"},
      {microseconds(12400), microseconds(1049), "12.4", "мс, лучший 1.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpeedTestWindow::roundTrip(c.last).value, c.value);
    EXPECT_EQ(SpeedTestWindow::roundTripUnitLine(c.last, c.best), c.unitLine);
  }
}

}  // namespace
}  // namespace quorl
