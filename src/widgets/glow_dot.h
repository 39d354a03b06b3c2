#pragma once
// A round lamp: lit, the solid colour with a glow; unlit, the colour faintly, without glow.
// Changes of colour and of lit state blend over a short animation.
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace quorl {

class GlowDot : public QWidget {
  Q_OBJECT

 public:
  explicit GlowDot(const QColor& color, bool lit = true, int diameter = 10, QWidget* parent = nullptr);

  QColor color() const { return _color; }
  bool isLit() const { return _lit; }
  void setColor(const QColor& color);
  void setLit(bool lit);
  bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }

  // The colour and the lit amount (0…1) on screen now.
  QColor shownColor() const;
  qreal shownLit() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int kChangeMs = 140;
  static constexpr qreal kGlow = 0.7;
  static constexpr qreal kUnlitOpacity = 0.18;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _animate();

  QColor _color;
  QColor _fromColor;
  bool _lit;
  qreal _fromLit;
  qreal _progress = 1;
  int _diameter;
  QVariantAnimation _animation;
};

}  // namespace quorl
