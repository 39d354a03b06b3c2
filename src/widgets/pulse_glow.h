#pragma once
// A glow around a child widget that breathes between a low and a high intensity while active.
// Inactive, or hidden, it shows the child alone and its animation does not run.
#include <QColor>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <QWidget>

namespace quorl {

class PulseGlow : public QWidget {
  Q_OBJECT

 public:
  PulseGlow(QWidget* child, const QColor& color, bool active, qreal low = 0.15, qreal high = 0.75,
            qreal radius = 999, int margin = 8, QWidget* parent = nullptr);

  QWidget* child() const { return _child; }
  bool isActive() const { return _active; }
  void setActive(bool active);
  void setColor(const QColor& color);
  QColor color() const { return _color; }
  // The glow intensity on screen now; 0 while inactive.
  qreal intensity() const { return _active ? _intensity : 0; }
  bool isAnimating() const { return _pulse.state() == QAbstractAnimation::Running; }

  static constexpr int kHalfCycleMs = 2200;
  static constexpr qreal kRepaintStep = 0.015;  // of intensity: under 4 levels of the glow's alpha

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _follow(bool onScreen);

  QWidget* _child;
  QColor _color;
  bool _active;
  qreal _low;
  qreal _high;
  qreal _radius;
  qreal _intensity;
  QSequentialAnimationGroup _pulse;
};

}  // namespace quorl
