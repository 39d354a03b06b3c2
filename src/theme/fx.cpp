/*
 * Paints glows as blurred pixmaps drawn at the wanted opacity. A paint call turns colour and
 * intensity into shadows, then fetches a pixmap for each from one cache shared by box and text
 * glows; on a miss the shape is drawn in black, its alpha is blurred and the result recoloured.
 * The pixmaps and their keys leave out the colour's alpha, so a change of opacity alone reuses
 * them. A pixmap has to be placed with the same margin it was built with, or the glow shifts
 * against its box or text.
 */
#include "theme/fx.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorl {
namespace {

constexpr int kCacheBytes = 12 * 1024 * 1024;
// Blur and spread are kept to the nearest half pixel, so that an animated glow reuses a few
// dozen pixmaps instead of making one per frame.
constexpr qreal kStepPx = 0.5;

// Costs are bytes at 4 per pixel, so the limit holds about 3.1 million pixels before the least
// recently used pixmaps are dropped.
QCache<QString, QPixmap>& cache() {
  static QCache<QString, QPixmap> pixmaps(kCacheBytes);
  return pixmaps;
}

// With the half-pixel step, 10.3 becomes 20.6 steps, rounds to 21 and gives 10.5.
qreal quantize(qreal value) { return std::round(value / kStepPx) * kStepPx; }

// The standard deviation that matches a blur radius as the glow's look was tuned to.
qreal sigmaOf(qreal blur) { return blur > 0 ? blur * 0.57735 + 0.5 : 0; }

// One box-blur pass of the alpha plane along rows, radius r.
void boxPassRows(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int r) {
  // Pixels outside the row count as zero but the divisor stays the full window width, so coverage
  // fades out at the edges. With r = 1, the row 0, 255, 0 becomes 85, 85, 85.
  const float norm = 1.0f / float(2 * r + 1);
  for (int line = 0; line < h; ++line) {
    const float* in = src.data() + size_t(line) * w;
    float* out = dst.data() + size_t(line) * w;
    float sum = 0;
    for (int i = -r; i <= r; ++i) {
      if (i >= 0 && i < w) sum += in[i];
    }
    for (int i = 0; i < w; ++i) {
      out[i] = sum * norm;
      // Reads a source pixel whose output is already written, so `src` and `dst` must be different
      // buffers.
      if (i - r >= 0) sum -= in[i - r];
      if (i + r + 1 < w) sum += in[i + r + 1];
    }
  }
}

// The same along columns, all columns at once row by row (each column's sum takes the same
// steps in the same order as it would alone, so the result is the same to the bit), which
// reads the plane in memory order instead of one pixel a row apart.
void boxPassColumns(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int r) {
  const float norm = 1.0f / float(2 * r + 1);
  std::vector<float> sums(size_t(w), 0.0f);
  float* sum = sums.data();
  for (int i = -r; i <= r; ++i) {
    if (i < 0 || i >= h) continue;
    const float* in = src.data() + size_t(i) * w;
    for (int x = 0; x < w; ++x) sum[x] += in[x];
  }
  for (int i = 0; i < h; ++i) {
    float* out = dst.data() + size_t(i) * w;
    for (int x = 0; x < w; ++x) out[x] = sum[x] * norm;
    // The row leaves the window only after the output row is written, since the sums still have to
    // include it there.
    if (i - r >= 0) {
      const float* leaving = src.data() + size_t(i - r) * w;
      for (int x = 0; x < w; ++x) sum[x] -= leaving[x];
    }
    if (i + r + 1 < h) {
      const float* entering = src.data() + size_t(i + r + 1) * w;
      for (int x = 0; x < w; ++x) sum[x] += entering[x];
    }
  }
}

// Blurs the alpha of a premultiplied image in place (three box passes ≈ a gaussian) and
// recolours it with `color`, fully opaque at full coverage.
void blurAlpha(QImage& image, qreal sigma, const QColor& color) {
  const int w = image.width();
  const int h = image.height();
  std::vector<float> a(size_t(w) * h);
  std::vector<float> b(a.size());
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = float(qAlpha(line[x]));
  }
  // A sigma of 0 skips the blur and only recolours. For blur 10, sigma is about 6.27 and r comes
  // to 5.79, rounded to 6; for blur 0.5 it comes to 0.43, which the lower bound raises to 1 so
  // that some blur remains.
  if (sigma > 0) {
    // Box width for three passes that approximates the given sigma.
    const int r = std::max(1, int(std::lround((std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
      // Each round goes from `a` to `b` and back, so the result is in `a` whatever the number of
      // passes.
      boxPassRows(a, b, w, h, r);
      boxPassColumns(b, a, w, h, r);
    }
  }
  const int red = color.red(), green = color.green(), blue = color.blue();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int alpha = std::clamp(int(a[size_t(y) * w + x] + 0.5f), 0, 255);
      // The format is premultiplied, so no channel may exceed alpha: red 200 at alpha 128 is
      // stored as 100.
      line[x] = qRgba(red * alpha / 255, green * alpha / 255, blue * alpha / 255, alpha);
    }
  }
}

QString colorKey(const QColor& c) { return QString::number(c.rgb(), 16); }

// QCache deletes an object at once if its cost exceeds the limit, so the cost is capped: an
// oversized pixmap is still kept, at the price of evicting the others.
void insert(const QString& key, const QPixmap& pixmap) {
  const int bytes = std::max(1, pixmap.width() * pixmap.height() * 4);
  cache().insert(key, new QPixmap(pixmap), std::min(bytes, kCacheBytes));
}

}  // namespace

// The near layer is a tight bright rim, the far one a wide faint halo. Their opacities replace the
// alpha of `color` and stop at 1, which the near layer reaches at x of about 2.2.
QVector<Fx::Shadow> Fx::glow(const QColor& color, qreal x) {
  if (x <= 0) return {};
  QColor near = color, far = color;
  near.setAlphaF(float(std::min<qreal>(1, 0.45 * x)));
  far.setAlphaF(float(std::min<qreal>(1, 0.22 * x)));
  return {Shadow{near, 10 * x, -2}, Shadow{far, 28 * x, 2 * x}};
}

QVector<Fx::Shadow> Fx::textGlow(const QColor& color, qreal intensity) {
  if (intensity <= 0) return {};
  QColor c = color;
  c.setAlphaF(float(std::min<qreal>(1, 0.55 * intensity)));
  return {Shadow{c, 12 * intensity, 0}};
}

// The far layer's blur of 28·x plus its spread of 2·x.
qreal Fx::glowExtent(qreal x) { return x <= 0 ? 0 : 30 * x; }

// Three sigmas cover the reach of the three box passes, and a negative spread does not shrink the
// margin. Blur 28 with spread 2 gives 2 + 50.0, rounded up to 52, plus 1: 53 pixels.
int Fx::shadowMargin(const Shadow& shadow) {
  return int(std::ceil(std::max<qreal>(0, quantize(shadow.spread)) + 3 * sigmaOf(quantize(shadow.blur)))) + 1;
}

QPixmap Fx::shadowPixmap(const QSizeF& box, qreal radius, const Shadow& shadow) {
  const qreal blur = quantize(shadow.blur);
  const qreal spread = quantize(shadow.spread);
  const QSize size(int(std::ceil(box.width())), int(std::ceil(box.height())));
  // The prefix keeps box keys apart from text keys in the shared cache. Sizes are rounded up to
  // whole pixels, so boxes 40.2 and 40.9 wide share an entry.
  const QString key = QStringLiteral("box:%1x%2:%3:%4:%5:%6")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(quantize(radius))
                          .arg(blur)
                          .arg(spread)
                          .arg(colorKey(shadow.color));
  if (QPixmap* hit = cache().object(key)) return *hit;

  const int margin = shadowMargin(shadow);
  QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the pixels are read and
    // rewritten.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QRectF shape = QRectF(QPointF(margin, margin), QSizeF(size)).adjusted(-spread, -spread, spread, spread);
    const qreal r = std::max<qreal>(0, radius + spread);
    // A negative spread can use up a small box: at −2, one 4 pixels wide has no width left, and
    // the pixmap stays transparent.
    if (shape.width() > 0 && shape.height() > 0) p.drawRoundedRect(shape, r, r);
  }
  QColor opaque = shadow.color;
  opaque.setAlpha(255);
  blurAlpha(image, sigmaOf(blur), opaque);
  const QPixmap pixmap = QPixmap::fromImage(image);
  insert(key, pixmap);
  return pixmap;
}

void Fx::paintGlow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color, qreal x) {
  const auto shadows = glow(color, x);
  if (shadows.isEmpty() || box.isEmpty()) return;
  painter.save();
  const qreal opacity = painter.opacity();
  for (const Shadow& shadow : shadows) {
    const int margin = shadowMargin(shadow);
    // Starts from the opacity saved before the loop, so the layers do not compound: at painter
    // opacity 0.5 and x = 1 they get about 0.225 and 0.11.
    painter.setOpacity(opacity * shadow.color.alphaF());
    painter.drawPixmap(QPointF(box.left() - margin, box.top() - margin), shadowPixmap(box.size(), radius, shadow));
  }
  painter.restore();
}

QPixmap Fx::_textPixmap(const QSizeF& size, int flags, const QString& text, const QFont& font,
                        const QColor& color, qreal blur) {
  // The text goes in last, so no later substitution can touch a "%1" inside it, and colons in it
  // cannot be mistaken for field separators.
  const QString key = QStringLiteral("text:%1x%2:%3:%4:%5:%6:%7")
                          .arg(int(std::ceil(size.width())))
                          .arg(int(std::ceil(size.height())))
                          .arg(flags)
                          .arg(font.key())
                          .arg(blur)
                          .arg(colorKey(color))
                          .arg(text);
  if (QPixmap* hit = cache().object(key)) return *hit;
  const int margin = int(std::ceil(3 * sigmaOf(blur))) + 1;
  QImage image(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))) + QSize(2 * margin, 2 * margin),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(QPointF(margin, margin), size), flags, text);
  }
  QColor opaque = color;
  opaque.setAlpha(255);
  blurAlpha(image, sigmaOf(blur), opaque);
  const QPixmap pixmap = QPixmap::fromImage(image);
  insert(key, pixmap);
  return pixmap;
}

void Fx::paintTextGlow(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font,
                       const QColor& color, qreal intensity) {
  const auto shadows = textGlow(color, intensity);
  if (shadows.isEmpty() || rect.isEmpty() || text.isEmpty()) return;
  const Shadow& shadow = shadows.front();
  const qreal blur = quantize(shadow.blur);
  // Must match the margin in `_textPixmap`, which receives the same rounded blur. Intensity 1
  // gives blur 12, sigma about 7.43 and a margin of 24.
  const int margin = int(std::ceil(3 * sigmaOf(blur))) + 1;
  painter.save();
  painter.setOpacity(painter.opacity() * shadow.color.alphaF());
  painter.drawPixmap(rect.topLeft() - QPointF(margin, margin), _textPixmap(rect.size(), flags, text, font, color, blur));
  painter.restore();
}

void Fx::clearCache() { cache().clear(); }

// Counts pixmaps, not bytes.
int Fx::cacheSize() { return int(cache().count()); }

}  // namespace quorl
