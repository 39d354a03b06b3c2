#pragma once
// A thin vertical line between groups of controls in a bar.
#include <QWidget>

namespace quorl {

class BarSeparator : public QWidget {
  Q_OBJECT

 public:
  explicit BarSeparator(int heightPx = 20, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorl
