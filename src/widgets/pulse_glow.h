#pragma once
// A glow around a child widget that breathes between a low and a high intensity while active.
// Inactive, or hidden, it shows the child alone and its animation does not run. The swing steps
// on the shared FrameClock, so every glow of the window repaints in the same window repaint.
#include <QColor>
#include <QWidget>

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
  // The glow intensity on screen now; 0 while inactive.
  qreal intensity() const { return _active ? _intensity : 0; }
  bool isAnimating() const { return _running; }

  // The intensity `ms` into the swing: low to high over one half cycle, eased in and out, and back.
  static qreal swing(qint64 ms, qreal low, qreal high);

  static constexpr int kHalfCycleMs = 2200;
  static constexpr qreal kRepaintStep = 0.03;  // of intensity: about 3 levels of the glow's alpha

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _follow(bool onScreen);
  void _run(bool run);
  void _step(qint64 nowMs);

  QWidget* _child;
  QColor _color;
  bool _active;
  qreal _low;
  qreal _high;
  qreal _radius;
  qreal _intensity;
  bool _running = false;
  qint64 _swingMs = 0;      // how far into the swing it was when it last stopped
  qint64 _resumedAtMs = 0;  // the clock's time when it last started running
};

}  // namespace quorl
