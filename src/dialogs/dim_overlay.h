#pragma once
// Dims a window while one of its dialogs is open: a child covering the whole window, painted
// with a translucent black, following the window's size. Removed with its dialog.
#include <QWidget>

namespace quorl {

class DimOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAlpha = 120;  // 0…255

  explicit DimOverlay(QWidget* window);

 Q_SIGNALS:
  // Drawn again: the window beneath it changed there.
  void painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quorl
