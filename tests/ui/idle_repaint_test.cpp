// What an idle window repaints: a pulsing glow repaints at the rate a change can be seen, not at
// every tick of its animation, and all glows step together; a step of a glow leaves the text
// beside or under it alone.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QCoroTask>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "screens/connect_button.h"
#include "screens/session_tab.h"
#include "session/session_controller.h"
#include "widgets/frame_clock.h"
#include "widgets/glow_dot.h"
#include "widgets/pulse_glow.h"

namespace quorl {
namespace {

class PaintCounter : public QWidget {
 public:
  explicit PaintCounter(bool opaque) {
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    setMinimumSize(100, 100);
  }
  int paints = 0;
  std::function<void()> onPaint;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    if (onPaint) onPaint();
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
      QPainter(this).fillRect(rect(), Qt::black);
    }
  }
};

TEST(IdleRepaintTest, APulsingGlowRepaintsAtAVisibleStepNotAtEveryTick) {
  auto* counter = new PaintCounter(false);
  PulseGlow pulse(new GlowDot(Qt::green), Qt::green, true, 0.15, 0.75);
  // Count the glow's own repaints through its child, which is repainted with it.
  pulse.layout()->addWidget(counter);
  pulse.resize(160, 120);
  pulse.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pulse));
  ASSERT_TRUE(pulse.isAnimating());
  QTest::qWait(200);
  const int before = counter->paints;
  std::vector<qreal> shown;
  counter->onPaint = [&] { shown.push_back(pulse.intensity()); };
  constexpr int kWatchMs = 2 * PulseGlow::kHalfCycleMs;  // one whole swing, up and down
  QTest::qWait(kWatchMs + 300);
  const int repaints = counter->paints - before;
  // A swing of 0.6 up and 0.6 down in steps of at least kRepaintStep: at most 40 repaints and
  // no more than one per tick of the shared clock, where a 16 ms animation tick would give 270.
  EXPECT_GE(repaints, 20) << "the glow must still move";
  EXPECT_LE(repaints, int(2 * 0.6 / PulseGlow::kRepaintStep) + 10);

  // It shows the same 21 levels on every swing, 0.03 apart from end to end, so the pixmaps of
  // its glow are made once and reused on the next swings.
  ASSERT_FALSE(shown.empty());
  for (const qreal x : shown) {
    const qreal steps = (x - 0.15) / PulseGlow::kRepaintStep;
    EXPECT_NEAR(steps, std::round(steps), 1e-9) << "between two levels: " << x;
  }
  EXPECT_NEAR(*std::max_element(shown.begin(), shown.end()), 0.75, 1e-9);
  EXPECT_NEAR(*std::min_element(shown.begin(), shown.end()), 0.15, 1e-9);
}

// Counts the repaints of a whole window (one per pass of the repaint manager, whatever it paints).
class WindowRepaintCounter : public QObject {
 public:
  explicit WindowRepaintCounter(QWidget* window) { window->installEventFilter(this); }
  int passes = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) ++passes;
    return false;
  }
};

TEST(IdleRepaintTest, GlowsStartedAtDifferentMomentsRepaintTheWindowTogether) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  QList<PulseGlow*> pulses;
  for (int i = 0; i < 3; ++i) {
    pulses << new PulseGlow(new GlowDot(Qt::green), Qt::green, false, 0.15, 0.75);
    row->addWidget(pulses.back());
  }
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (PulseGlow* pulse : pulses) {  // each starts its swing at its own moment
    pulse->setActive(true);
    QTest::qWait(23);
  }
  ASSERT_TRUE(std::all_of(pulses.begin(), pulses.end(), [](PulseGlow* p) { return p->isAnimating(); }));
  QTest::qWait(100);
  WindowRepaintCounter counter(&window);
  QElapsedTimer watch;
  watch.start();
  QTest::qWait(2000);
  const qint64 elapsedMs = watch.elapsed();
  // Three glows stepping on their own moments would repaint the window up to three times per
  // step; stepping on the shared clock they repaint it once per tick at most.
  EXPECT_GE(counter.passes, 5) << "the glows must still move";
  EXPECT_LE(counter.passes, elapsedMs / FrameClock::kTickMs + 2);

  for (PulseGlow* pulse : pulses) pulse->setActive(false);
  EXPECT_FALSE(FrameClock::shared().isRunning()) << "nothing left to animate";
}

// A paint device that draws nothing and keeps the text it was asked to draw.
class TextRecorder : public QPaintDevice {
 public:
  explicit TextRecorder(QSize size) : _size(size) {}
  QPaintEngine* paintEngine() const override { return &_engine; }
  const QStringList& texts() const { return _engine.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return _size.width();
      case PdmHeight: return _size.height();
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return QPaintDevice::metric(metric);
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return User; }
    QStringList texts;
  };
  QSize _size;
  mutable Engine _engine;
};

QStringList textsDrawn(QWidget* widget, const QRegion& region) {
  TextRecorder recorder(widget->size());
  widget->render(&recorder, QPoint(), region, QWidget::DrawChildren);
  return recorder.texts();
}

// The regions a widget was asked to paint.
class PaintRegions : public QObject {
 public:
  explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
  QList<QRegion> regions;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

TEST(IdleRepaintTest, APulsingTabLampRepaintsTheTabFromItsDrawing) {
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
  SessionController session(TcpClientConfig{.host = "127.0.0.1", .port = peer.serverPort()}, "s1", "Котельная");
  SessionTab tab(&session, true);
  tab.resize(tab.sizeHint());
  tab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
  QCoro::waitFor(session.openLink());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.lampGlow()->isAnimating(); }));
  QTest::qWait(300);

  const int renders = tab.renderCount();
  PaintRegions painted(&tab);
  QTest::qWait(1000);
  EXPECT_GE(painted.regions.size(), 3) << "the lamp pulses over the tab";
  for (const QRegion& region : painted.regions) EXPECT_EQ(region, QRegion(tab.lampGlow()->geometry()));
  EXPECT_EQ(tab.renderCount(), renders) << "a step of the pulse draws the frame, icon and text anew";

  // What the tab shows changes: it is drawn anew, once.
  session.setTitle("Насосная");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.renderCount() > renders; }));
  QTest::qWait(100);
  EXPECT_EQ(tab.renderCount(), renders + 1);
  EXPECT_EQ(tab.shownTitle(), QStringLiteral("Насосная"));
  QCoro::waitFor(session.closeLink());
}

TEST(IdleRepaintTest, APulseAroundTheConnectButtonRepaintsItsRimNotItsLabel) {
  ConnectButton button(LinkState::connected);
  button.resize(280, 60);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  ASSERT_TRUE(button.glow()->isAnimating());
  QAbstractButton* face = button.button();
  QTest::qWait(300);  // the first paint and the label's fade are over
  PaintRegions painted(face);
  QTest::qWait(2 * PulseGlow::kHalfCycleMs / 3);
  ASSERT_FALSE(painted.regions.isEmpty()) << "the glow's steps reach the face's corners";
  const QRect middle(face->width() / 4, face->height() / 3, face->width() / 2, face->height() / 3);
  // A copy: rendering the face below sends it paint events, which the filter appends to its list.
  const QList<QRegion> steps = painted.regions;
  for (const QRegion& region : steps) {
    EXPECT_FALSE(region.intersects(middle)) << "a glow step repainted the face's middle";
    EXPECT_EQ(textsDrawn(face, region), QStringList());
  }
  EXPECT_TRUE(textsDrawn(face, face->rect()).contains(QStringLiteral("Отключить")));
  // What the steps left on screen is what painting it whole gives: no corner or rim is stale.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);  // a step still waiting
  const QImage onScreen = button.screen()->grabWindow(button.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage whole = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(onScreen, whole);
}

}  // namespace
}  // namespace quorl
