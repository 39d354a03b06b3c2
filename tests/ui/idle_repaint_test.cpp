// What an idle window repaints: a pulsing glow repaints at the rate a change can be seen, not at
// every tick of its animation.
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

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
  // A swing of 0.6 up and 0.6 down in steps of kRepaintStep: about 80 repaints, where every
  // 16 ms tick of the animation would give about 270.
  EXPECT_GE(repaints, 20) << "the glow must still move";
  EXPECT_LE(repaints, int(2 * 0.6 / PulseGlow::kRepaintStep) + 10);
}

}  // namespace
}  // namespace quorl
