#pragma once
// An on/off switch: a rounded track with a sliding thumb, drawn at 78 % of the usual size.
#include <QAbstractButton>
#include <QVariantAnimation>

namespace quorl {

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // 0 (off) … 1 (on): where the thumb is drawn now.
  qreal position() const { return _position; }

  static constexpr qreal kScale = 0.78;
  static constexpr int kSlideMs = 140;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  void _slide();

  qreal _position = 0;
  QVariantAnimation _animation;
};

}  // namespace quorl
