// The animated pieces: they run only while something changes and stop when hidden or idle.
#include <QGraphicsEffect>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "widgets/aurora_background.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_dot.h"
#include "widgets/glow_panel.h"
#include "widgets/pulse_glow.h"
#include "widgets/stat_chip.h"

namespace quorl {
namespace {

// Drives the animated widgets through show, hide and their setters, and reads isAnimating() with
// the phase, intensity or progress they expose. Starting and stopping is checked right after the
// call, while movement and the end of an animation are awaited with qWaitFor, which lets the
// timers run. The backdrop tests also count renders and compare pixels, because a wrongly reused
// frame would not show in isAnimating(). The blob positions are checked as plain arithmetic,
// without a widget.
TEST(AuroraBackground, DriftsOnlyWhileShownAndSomethingIsToSee) {
  auto* content = new QLabel(QStringLiteral("содержимое"));
  AuroraBackground aurora({Qt::red, Qt::green, Qt::blue}, 0.13, content);
  aurora.resize(300, 200);
  EXPECT_FALSE(aurora.isAnimating()) << "runs before it is shown";
  aurora.show();
  EXPECT_TRUE(aurora.isAnimating());
  const qreal before = aurora.phase();
  // Waits for a change of phase and not for a given value, since how far it gets depends on the
  // machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return aurora.phase() != before; }, 3000));

  aurora.hide();
  EXPECT_FALSE(aurora.isAnimating());
  const qreal frozen = aurora.phase();
  // Long enough for several frames, so a timer left running would have moved the phase.
  QTest::qWait(4 * AuroraBackground::kFrameMs);
  EXPECT_EQ(aurora.phase(), frozen);

  aurora.show();
  EXPECT_TRUE(aurora.isAnimating());
  // At zero intensity there is nothing to see, so the drift stops although the widget is still
  // shown. A non-zero value starts it again without another show().
  aurora.setIntensity(0);
  EXPECT_FALSE(aurora.isAnimating());
  aurora.setIntensity(0.07);
  EXPECT_TRUE(aurora.isAnimating());
  // Without colours there are no blobs, so it stops even at intensity 0.07.
  aurora.setColors({});
  EXPECT_FALSE(aurora.isAnimating());
}

TEST(AuroraBackground, TheBackdropIsRenderedOnlyWhenItMoves) {
  auto* content = new QLabel(QStringLiteral("содержимое"));
  // Zero intensity keeps the timer off, so only the calls below can add to the render count.
  AuroraBackground aurora({Qt::red, Qt::green, Qt::blue}, 0, content);  // at rest
  aurora.resize(300, 200);
  aurora.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&aurora));
  ASSERT_FALSE(aurora.isAnimating());
  aurora.repaint();
  // The window may have been painted more than once by now, so later counts are taken relative to
  // this one.
  const int rendered = aurora.renderCount();
  EXPECT_GE(rendered, 1);

  // The content repaints over the backdrop: the backdrop is reused, not rendered again.
  content->repaint();
  aurora.repaint();
  EXPECT_EQ(aurora.renderCount(), rendered);

  aurora.setPhase(0.5);
  aurora.repaint();
  EXPECT_EQ(aurora.renderCount(), rendered + 1);
  // The intensity ends where it began, at 0, yet one new render is expected: a change marks the
  // frame as stale, and the next paint renders it once however many changes came before.
  aurora.setIntensity(0.2);
  aurora.setIntensity(0);
  aurora.repaint();
  EXPECT_EQ(aurora.renderCount(), rendered + 2) << "two changes between two frames render once";
}

TEST(AuroraBackground, OnScreenEachPixelOfTheSmallFrameCoversAFourPixelBlock) {
  AuroraBackground aurora({Qt::red, Qt::green, Qt::blue}, 0.5);
  aurora.setBase(Qt::black);
  // 203 is 50 blocks and 3 pixels, 101 is 25 blocks and 1 pixel.
  aurora.resize(203, 101);  // not a multiple of the block: the last blocks are cut
  const QImage shown = aurora.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(203, 101));
  QSet<QRgb> colours;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      colours.insert(shown.pixel(x, y));
      // Integer division finds the block's top left pixel: (83, 38) is compared with (80, 36).
      ASSERT_EQ(shown.pixel(x, y), shown.pixel(x / 4 * 4, y / 4 * 4)) << x << "," << y;
    }
  }
  // A single flat colour would pass the block check as well, so the picture must have many.
  EXPECT_GT(colours.size(), 50) << "the blobs' gradients show";
  // A part repainted alone matches the whole.
  QImage part(QSize(40, 30), QImage::Format_RGB32);
  // 81 and 37 are not multiples of 4, so the part starts inside a block. It matches only if blocks
  // are counted from the widget's corner and not from the repainted area.
  aurora.render(&part, QPoint(), QRegion(QRect(81, 37, 40, 30)));
  EXPECT_EQ(part, shown.copy(81, 37, 40, 30));
}

// The first frame rendered ahead on a worker thread is the frame a paint would render; one
// made for a size or look the backdrop no longer has is left unused.
TEST(AuroraBackground, AFrameRenderedAheadIsShownOnlyWhileItStillFits) {
  // The reference picture: a new backdrop painted the usual way, with nothing rendered ahead. The
  // intensity and base must match those in the loop below.
  const auto plain = [](const QSize& size, const QVector<QColor>& colors) {
    AuroraBackground aurora(colors, 0.4);
    aurora.setBase(Qt::black);
    aurora.resize(size);
    return aurora.grab().toImage();
  };
  const QVector<QColor> colors{Qt::red, Qt::green, Qt::blue};
  struct Case {
    const char* name;
    std::function<void(AuroraBackground&)> meanwhile;  // between rendering ahead and painting
    QSize shownSize;
    QVector<QColor> shownColors;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](AuroraBackground&) {}, QSize(203, 101), colors, true},
      {"resized", [](AuroraBackground& a) { a.resize(160, 90); }, QSize(160, 90), colors, false},
      {"recoloured", [](AuroraBackground& a) { a.setColors({Qt::yellow, Qt::cyan}); }, QSize(203, 101),
       {Qt::yellow, Qt::cyan}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuroraBackground aurora(colors, 0.4);
    aurora.setBase(Qt::black);
    aurora.resize(203, 101);
    aurora.prerender(QSize(203, 101));
    EXPECT_TRUE(aurora.hasPrerendered());
    c.meanwhile(aurora);
    const QImage shown = aurora.grab().toImage();
    EXPECT_FALSE(aurora.hasPrerendered()) << "the first paint settles it";
    // One in every case: a frame that is taken counts as the render, and one left unused adds
    // nothing to the paint's own.
    EXPECT_EQ(aurora.renderCount(), 1);
    EXPECT_EQ(aurora.prerenderedShown(), c.taken ? 1 : 0);
    EXPECT_EQ(shown, plain(c.shownSize, c.shownColors));
    // Shows that the change really alters the picture; otherwise a stale frame would pass the
    // comparison above.
    if (!c.taken) EXPECT_NE(shown, plain(QSize(203, 101), colors).copy(QRect(QPoint(), c.shownSize)));
  }
}

TEST(AuroraBackground, BlobsCircleTheAreaAndBreathe) {
  const QSizeF area(400, 200);
  struct Case {
    int i, n;
    qreal t;
    QPointF centre;
    qreal diameter;
  };
  // Worked out for the 400 × 200 area, the first blob is centred at (368, 100) with diameter 220,
  // the second at about (200, 167.7) with 260, the third at about (32, 55.3) with 220.
  const Case cases[] = {
      // d = 0: rightmost, vertically centred, diameter m·0.55·2
      {0, 3, 0.0, {(0.42 + 0.5) * 400, 0.5 * 200}, 200 * 1.1},
      // d = π/2: x centred, y at 0.38·sin(1.3·π/2) below the middle, diameter m·0.65·2
      {0, 1, 0.25, {0.5 * 400, (std::sin(1.3 * M_PI / 2) * 0.38 + 0.5) * 200}, 200 * 1.3},
      // odd blob, d = π: s = −1 and u = −0.8
      {1, 2, 0.0, {(std::cos(-M_PI) * 0.42 + 0.5) * 400, (std::sin(-0.8 * M_PI) * 0.38 + 0.5) * 200}, 200 * 1.1},
  };
  for (const Case& c : cases) {
    const auto blob = AuroraBackground::blob(c.i, c.n, c.t, area);
    EXPECT_NEAR(blob.centre.x(), c.centre.x(), 1e-6) << c.i << "/" << c.n << " at " << c.t;
    EXPECT_NEAR(blob.centre.y(), c.centre.y(), 1e-6) << c.i << "/" << c.n << " at " << c.t;
    EXPECT_NEAR(blob.diameter, c.diameter, 1e-6) << c.i << "/" << c.n << " at " << c.t;
  }
  // One cycle later the blob is back where it was.
  EXPECT_NEAR(AuroraBackground::blob(2, 3, 1.0, area).centre.x(), AuroraBackground::blob(2, 3, 0.0, area).centre.x(), 1e-6);
}

TEST(PulseGlow, SwingsWhileActiveAndStopsAtOnceWhenTurnedOff) {
  PulseGlow pulse(new GlowDot(Qt::green), Qt::green, true, 0.15, 0.75);
  EXPECT_FALSE(pulse.isAnimating());
  pulse.show();
  EXPECT_TRUE(pulse.isAnimating());
  // 0.2 lies just above the low end of 0.15, so passing it proves that the glow rises.
  EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.intensity() > 0.2; }, 3000));
  EXPECT_LE(pulse.intensity(), 0.75);

  pulse.setActive(false);
  EXPECT_FALSE(pulse.isAnimating());
  // Off means 0, below the low end of the swing, and at once: there is no fade to wait for.
  EXPECT_EQ(pulse.intensity(), 0);

  pulse.setActive(true);
  EXPECT_TRUE(pulse.isAnimating());
  // The margin allows for the moment between starting and reading; a swing resumed from high up
  // would miss it.
  EXPECT_NEAR(pulse.intensity(), 0.15, 0.05) << "starts again from the low end";
  pulse.hide();
  EXPECT_FALSE(pulse.isAnimating());
  pulse.show();
  EXPECT_TRUE(pulse.isAnimating());
}

TEST(FadeSlideIn, WithoutAnimateTheChildIsThereAtOnce) {
  auto* child = new QLabel(QStringLiteral("Подключений нет"));
  FadeSlideIn still(child, 260, 20, false);
  still.resize(200, 60);
  still.show();
  EXPECT_EQ(still.progress(), 1);
  EXPECT_FALSE(still.isAnimating());
  EXPECT_EQ(child->y(), 0);
  // No opacity effect may stay on the child once it stands in place, as Qt would go on painting it
  // through that effect.
  EXPECT_EQ(child->graphicsEffect(), nullptr);
}

TEST(FadeSlideIn, AnimatedTheChildRisesAndFadesInOnce) {
  auto* child = new QLabel(QStringLiteral("Подключений нет"));
  FadeSlideIn entrance(child, 200, 20, true);
  entrance.resize(200, 60);
  entrance.show();
  EXPECT_TRUE(entrance.isAnimating());
  // The child starts about 20 pixels down and nearly clear. The loose bounds, over 10 pixels and
  // under half opacity, leave room for time already passed.
  EXPECT_GT(child->y(), 10);
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(child->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_LT(fade->opacity(), 0.5);

  EXPECT_TRUE(QTest::qWaitFor([&] { return !entrance.isAnimating(); }, 3000));
  EXPECT_EQ(entrance.progress(), 1);
  // The position has its own wait, because it may settle slightly after the animation reports its
  // end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return child->y() == 0; }, 1000));
  EXPECT_EQ(child->graphicsEffect(), nullptr);

  // Shown again later: no second entrance.
  entrance.hide();
  entrance.show();
  EXPECT_FALSE(entrance.isAnimating());
}

TEST(KitAnimations, ControlsAnimateOnlyWhileChanging) {
  GlowDot dot(Qt::green, false);
  StatChip chip(QStringLiteral("TX"), QStringLiteral("0"), Qt::yellow, false);
  GlowPanel panel(new QLabel(QStringLiteral("Закрыть подключение?")), Qt::yellow, 0.5);
  for (QWidget* w : std::initializer_list<QWidget*>{&dot, &chip, &panel}) w->show();
  // Being shown for the first time is not a change, so it must not start an animation.
  EXPECT_FALSE(dot.isAnimating());
  EXPECT_FALSE(chip.isAnimating());
  EXPECT_FALSE(panel.isAnimating());

  dot.setLit(true);
  chip.setLit(true);
  panel.setColor(Qt::red);
  EXPECT_TRUE(dot.isAnimating());
  EXPECT_TRUE(chip.isAnimating());
  EXPECT_TRUE(panel.isAnimating());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dot.isAnimating() && !chip.isAnimating() && !panel.isAnimating(); },
                              3000));
  // Exactly 1, not close to it: the last step has to land on the target value.
  EXPECT_EQ(dot.shownLit(), 1);
  EXPECT_EQ(chip.shownLit(), 1);

  // Setting what is already shown starts nothing.
  dot.setLit(true);
  chip.setLit(true);
  panel.setColor(Qt::red);
  EXPECT_FALSE(dot.isAnimating() || chip.isAnimating() || panel.isAnimating());
}

}  // namespace
}  // namespace quorl
