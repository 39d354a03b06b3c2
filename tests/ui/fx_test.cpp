// Glow painting: the shadows it is made of, the blurred pixmaps and their cache, and the icon
// font's ligatures.
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "theme/fx.h"
#include "theme/icons.h"

namespace quorl {
namespace {

TEST(Fx, GlowIsNothingAtZeroAndTwoShadowsAbove) {
  const QColor blue(0x7B8DFF);
  EXPECT_TRUE(Fx::glow(blue, 0).isEmpty());
  EXPECT_TRUE(Fx::glow(blue, -0.5).isEmpty());
  EXPECT_TRUE(Fx::textGlow(blue, 0).isEmpty());

  const auto glow = Fx::glow(blue, 0.5);
  ASSERT_EQ(glow.size(), 2);
  EXPECT_NEAR(glow[0].color.alphaF(), 0.225, 0.01);
  EXPECT_DOUBLE_EQ(glow[0].blur, 5);
  EXPECT_DOUBLE_EQ(glow[0].spread, -2);
  EXPECT_NEAR(glow[1].color.alphaF(), 0.11, 0.01);
  EXPECT_DOUBLE_EQ(glow[1].blur, 14);
  EXPECT_DOUBLE_EQ(glow[1].spread, 1);
  EXPECT_EQ(glow[1].color.rgb(), blue.rgb());

  const auto text = Fx::textGlow(blue, 2);
  ASSERT_EQ(text.size(), 1);
  EXPECT_NEAR(text[0].color.alphaF(), 1.0, 0.01);  // 0.55·2, held at full
  EXPECT_DOUBLE_EQ(text[0].blur, 24);
}

TEST(Fx, PaintingAZeroGlowLeavesThePictureUntouched) {
  QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QRectF box(40, 40, 40, 40);
  {
    QPainter p(&image);
    Fx::paintGlow(p, box, 8, Qt::red, 0);
    Fx::paintTextGlow(p, box, Qt::AlignCenter, QStringLiteral("RX"), QFont(), Qt::red, 0);
  }
  QImage blank(image.size(), image.format());
  blank.fill(Qt::transparent);
  EXPECT_EQ(image, blank);

  {
    QPainter p(&image);
    Fx::paintGlow(p, box, 8, Qt::red, 1);
  }
  // The glow reaches outside the box and fades with distance.
  const int near = qAlpha(image.pixel(36, 60));
  const int far = qAlpha(image.pixel(14, 60));
  EXPECT_GT(near, 0);
  EXPECT_GT(near, far);
  EXPECT_GT(qRed(image.pixel(36, 60)), qGreen(image.pixel(36, 60)));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(Fx, ShadowPixmapsComeFromTheCache) {
  Fx::clearCache();
  const Fx::Shadow shadow{QColor(0, 200, 120, 100), 10, 2};
  const QPixmap first = Fx::shadowPixmap(QSizeF(60, 30), 10, shadow);
  const QPixmap again = Fx::shadowPixmap(QSizeF(60, 30), 10, shadow);
  EXPECT_EQ(first.cacheKey(), again.cacheKey());
  EXPECT_EQ(Fx::cacheSize(), 1);

  // The shadow's opacity is applied when painting, so it does not make a new pixmap.
  Fx::Shadow fainter = shadow;
  fainter.color.setAlphaF(0.1f);
  EXPECT_EQ(Fx::shadowPixmap(QSizeF(60, 30), 10, fainter).cacheKey(), first.cacheKey());

  // Another colour, size or blur is another pixmap.
  Fx::Shadow red = shadow;
  red.color = QColor(255, 0, 0, 100);
  EXPECT_NE(Fx::shadowPixmap(QSizeF(60, 30), 10, red).cacheKey(), first.cacheKey());
  EXPECT_NE(Fx::shadowPixmap(QSizeF(61, 30), 10, shadow).cacheKey(), first.cacheKey());
  Fx::Shadow softer = shadow;
  softer.blur = 20;
  EXPECT_NE(Fx::shadowPixmap(QSizeF(60, 30), 10, softer).cacheKey(), first.cacheKey());

  // Full coverage in the middle, soft edge, nothing at the corner of the margin.
  const QImage image = first.toImage();
  const int margin = Fx::shadowMargin(shadow);
  EXPECT_EQ(image.size(), QSize(60 + 2 * margin, 30 + 2 * margin));
  EXPECT_GE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 250);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  const int edge = qAlpha(image.pixel(margin - 2, image.height() / 2));
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 250);
}

TEST(Fx, AGlowSwingingThroughItsRangeReusesAFewPixmaps) {
  Fx::clearCache();
  QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  // A minute of a pulse at 60 frames per second passes through the same intensities again and
  // again; the cache holds one pixmap per step of blur, not one per frame.
  for (int frame = 0; frame < 3600; ++frame) {
    const qreal x = 0.45 + 0.3 * std::sin(frame / 40.0);
    Fx::paintGlow(p, QRectF(30, 30, 20, 20), 10, QColor(0x7B8DFF), x);
  }
  EXPECT_GT(Fx::cacheSize(), 2);
  EXPECT_LT(Fx::cacheSize(), 120);
}

TEST(Icons, EveryIconNameIsOneGlyphOfTheIconFont) {
  ASSERT_EQ(Icons::family(), "Material Icons") << "icon font missing: " << Icons::kFontPath;
  const QFont font = Icons::font(24);
  for (const QString& name : Icons::all()) {
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      glyphs += int(run.glyphIndexes().size());
      EXPECT_EQ(run.rawFont().familyName(), "Material Icons") << name.toStdString();
    }
    EXPECT_EQ(glyphs, 1) << name.toStdString() << " is not a ligature of the icon font";
  }
}

}  // namespace
}  // namespace quorl
