#pragma once
// Shows a child widget; when asked to animate, the child fades in from transparent while moving
// up into place from `offset` pixels below, once, on first display.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace quorl {

class FadeSlideIn : public QWidget {
  Q_OBJECT

 public:
  FadeSlideIn(QWidget* child, int durationMs = 260, int offsetPx = 16, bool animate = true,
              QWidget* parent = nullptr);

  QWidget* child() const { return _child; }
  // 0 before the entrance, 1 once the child is fully opaque and in place.
  qreal progress() const { return _progress; }
  bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _apply(qreal progress);

  QWidget* _child;
  int _offsetPx;
  bool _pending;
  qreal _progress;
  QPointer<QGraphicsOpacityEffect> _fade;
  QVariantAnimation _animation;
};

}  // namespace quorl
