#pragma once
// A side panel of the home screen: its content is laid out at the full width, aligned to the
// top left and clipped to the panel's animated width, so it never reflows while the panel opens
// or closes. Showing and hiding animate the width and the content's opacity together; the
// border on the inner edge is drawn only while the panel is shown.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace quorl {

class SidePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAnimationMs = 260;

  // `borderEdge`: Qt::RightEdge for a panel on the left of the output, Qt::LeftEdge on the right.
  SidePanel(int fullWidth, Qt::Edge borderEdge, QWidget* parent = nullptr);

  int fullWidth() const { return _fullWidth; }
  bool isShown() const { return _shown; }
  void setShown(bool shown, bool animate = true);
  // Replaces the content (the old one is deleted).
  void setContent(QWidget* content);
  QWidget* content() const { return _content; }
  // 0 hidden … 1 shown: the width fraction and the content's opacity on screen now.
  qreal openness() const { return _openness; }
  bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _apply(qreal openness);

  int _fullWidth;
  Qt::Edge _edge;
  bool _shown = true;
  qreal _openness = 1;
  QPointer<QWidget> _content;
  QGraphicsOpacityEffect* _opacity = nullptr;
  QVariantAnimation _animation;
};

}  // namespace quorl
