#pragma once
// The body of the program's dialogs: a rounded panel in a background colour with a thin border
// and a glow in one colour. Changes of colour and intensity blend over 260 ms.
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace quorl {

class GlowPanel : public QWidget {
  Q_OBJECT

 public:
  // An invalid background takes the theme's surface container tone. The panel keeps room around
  // its body for a glow up to `maxGlow`.
  GlowPanel(QWidget* child, const QColor& color, qreal glow = 0.6, int paddingPx = 20, qreal radius = 18,
            const QColor& background = QColor(), QWidget* parent = nullptr, qreal maxGlow = 0.6);

  QWidget* child() const { return _child; }
  void setColor(const QColor& color);
  void setGlow(qreal glow);
  QColor color() const { return _color; }
  qreal glow() const { return _glow; }
  bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }
  // The rounded body inside the room kept for the glow.
  QRect bodyRect() const;

  static constexpr int kChangeMs = 260;
  static constexpr qreal kBorderWidth = 1.4;
  static constexpr qreal kBorderOpacity = 0.75;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _retarget(const QColor& color, qreal glow);

  QWidget* _child;
  QColor _color;
  QColor _fromColor;
  qreal _glow;
  qreal _fromGlow;
  qreal _progress = 1;
  qreal _radius;
  QColor _background;
  int _roomPx;
  QVariantAnimation _animation;
};

}  // namespace quorl
