#pragma once
// A thin bar along the bottom edge of the output that lights while data flow: the received
// colour (with a glow) while received data flow, else the sent colour while sent data flow,
// else nothing. Colour changes animate; idle it paints nothing.
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace quorl {

class ActivityStrip : public QWidget {
  Q_OBJECT

 public:
  enum class Flow { none, rx, tx };
  static constexpr int kAnimationMs = 260;
  static constexpr int kBarPx = 2;
  static constexpr int kHeightPx = 10;  // the bar and the glow above it

  explicit ActivityStrip(QWidget* parent = nullptr);

  void setFlow(Flow flow);
  Flow flow() const { return _flow; }
  // The colour on screen now (transparent when idle).
  QColor color() const { return _color; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _target() const;

  Flow _flow = Flow::none;
  QColor _color = Qt::transparent;
  QColor _from = Qt::transparent;
  QVariantAnimation _animation;
};

}  // namespace quorl
