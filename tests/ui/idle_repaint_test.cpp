// What an idle window repaints: a pulsing glow repaints at the rate a change can be seen, not at
// every tick of its animation, and all glows step together.
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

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

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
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
  constexpr int kWatchMs = 2 * PulseGlow::kHalfCycleMs;  // one whole swing, up and down
  QTest::qWait(kWatchMs);
  const int repaints = counter->paints - before;
  // A swing of 0.6 up and 0.6 down in steps of at least kRepaintStep: at most 40 repaints and
  // no more than one per tick of the shared clock, where a 16 ms animation tick would give 270.
  EXPECT_GE(repaints, 20) << "the glow must still move";
  EXPECT_LE(repaints, int(2 * 0.6 / PulseGlow::kRepaintStep) + 10);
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

}  // namespace
}  // namespace quorl
