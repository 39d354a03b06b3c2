#pragma once
// A glow around a child widget that breathes between a low and a high intensity while active.
// Inactive, or hidden, it shows the child alone and its animation does not run. The swing steps
// on the shared FrameClock, so every glow of the window repaints in the same window repaint.
#include <QColor>
#include <QWidget>

#include "widgets/frame_clock.h"

namespace quorl {

class PulseGlow : public QWidget {
  Q_OBJECT

 public:
  PulseGlow(QWidget* child, const QColor& color, bool active, qreal low = 0.15, qreal high = 0.75,
            qreal radius = 999, int margin = 8, QWidget* parent = nullptr);
  ~PulseGlow() override;

  QWidget* child() const { return _child; }
  bool isActive() const { return _active; }
  void setActive(bool active);
  void setColor(const QColor& color);
  QColor color() const { return _color; }
  // Whether the child paints its box, rounded by the glow's radius, opaque: then a step of the
  // swing repaints only the glow around the child (and the child's corners), not the child.
  void setChildOpaque(bool opaque) { _childOpaque = opaque; }
  // The glow intensity on screen now; 0 while inactive.
  qreal intensity() const { return _active ? _intensity : 0; }
  bool isAnimating() const { return _time.isRunning(); }

  // The intensity `ms` into the swing: low to high over one half cycle, eased in and out, and back.
  static qreal swing(qint64 ms, qreal low, qreal high);

  static constexpr int kHalfCycleMs = 2200;
  // Between two levels the glow shows: about 3 levels of its alpha.
  static constexpr qreal kRepaintStep = 0.03;  // of intensity

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _follow(bool onScreen);
  void _step(qint64 nowMs);
  qreal _cornerRadius() const;
  QRegion _glowRegion() const;

  QWidget* _child;
  QColor _color;
  bool _active;
  qreal _low;
  qreal _high;
  qreal _radius;
  qreal _intensity;
  bool _childOpaque = false;
  FrameClock::Stopwatch _time{this};  // how far into the swing it is
};

}  // namespace quorl
