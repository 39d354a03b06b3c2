#pragma once
// A block of a panel that slides open and shut: its height grows from nothing to the child's
// own height (or back), the child clipped to it. Shut, it is hidden, so neither the layout nor a
// screen reader sees it. Nothing animates while it stays as it is. (No opacity effect: the side
// panel already fades its whole content with one, and Qt cannot nest them.)
#include <QVariantAnimation>
#include <QWidget>

namespace quorl {

class SlideReveal : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSlideMs = 260;

  explicit SlideReveal(QWidget* child, bool open, QWidget* parent = nullptr);

  QWidget* child() const { return _child; }
  bool isOpen() const { return _open; }
  // Opens or shuts the block; without `animate` it jumps to the end at once.
  void setOpen(bool open, bool animate = true);
  bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void _apply(qreal openness);

  QWidget* _child;
  bool _open;
  qreal _openness;
  QVariantAnimation _animation;
};

}  // namespace quorl
