#pragma once
// The send bar's send button: enabled, filled with the primary colour (brighter and glowing
// while hovered) with the click cursor; disabled, a low surface tone and a dimmed icon. Changes
// blend over 140 ms.
#include <QAbstractButton>
#include <QVariantAnimation>

namespace quorl {

class SendButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SendButton(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {44, 40}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int kChangeMs = 140;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _follow();

  bool _hovered = false;
  qreal _on = 0;     // 0 disabled … 1 enabled
  qreal _hover = 0;  // 0 … 1 hovered
  QVariantAnimation _animation;
};

}  // namespace quorl
