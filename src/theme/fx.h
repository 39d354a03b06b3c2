#pragma once
// Glows: soft coloured shadows around a rounded box, and a soft halo behind text. Each shadow is
// a blurred pixmap made once per size, shape and colour and kept in a small cache, then painted
// with the shadow's opacity; nothing is blurred while painting a frame that was seen before.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

namespace quorl {

class Fx {
 public:
  struct Shadow {
    QColor color;      // with the shadow's opacity as alpha
    qreal blur = 0;    // blur radius, pixels
    qreal spread = 0;  // growth of the shape before blurring, pixels
  };

  // The glow of a box: none when x ≤ 0; else the colour at opacity 0.45·x, blur 10·x, spread −2,
  // and the colour at opacity 0.22·x, blur 28·x, spread 2·x.
  static QVector<Shadow> glow(const QColor& color, qreal x);
  // The glow of text: none when the intensity ≤ 0; else the colour at opacity 0.55·intensity,
  // blur 12·intensity.
  static QVector<Shadow> textGlow(const QColor& color, qreal intensity = 1);

  // How far a glow of that intensity reaches beyond its box, pixels.
  static qreal glowExtent(qreal x);

  // Paints the glow of a box with rounded corners of `radius`.
  static void paintGlow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color, qreal x);
  // Paints the glow of `text` laid out in `rect` with the given alignment flags.
  static void paintTextGlow(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                            const QFont& font, const QColor& color, qreal intensity = 1);

  // The fully opaque blurred shape of one box shadow, from the cache; its top left corner lies
  // at the box's top left minus `shadowMargin(shadow)` on both axes.
  static QPixmap shadowPixmap(const QSizeF& box, qreal radius, const Shadow& shadow);
  static int shadowMargin(const Shadow& shadow);

  static void clearCache();
  static int cacheSize();

 private:
  static QPixmap _textPixmap(const QSizeF& size, int flags, const QString& text, const QFont& font,
                             const QColor& color, qreal blur);
};

}  // namespace quorl
