#pragma once
// "К последним": a pill with a downward arrow over the output, shown while the user reads older
// rows; a click takes the output back to the newest rows. It fades in while rising into place
// and fades out while sinking by 1.6 times its height. Beside its text it counts the rows that
// came below meanwhile ("+12"), which its accessible name tells too.
#include <QAbstractButton>
#include <QVariantAnimation>

#include <cstddef>

namespace quorl {

class JumpToBottomPill : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kAnimationMs = 260;
  static constexpr int kMarginPx = 18;  // from the right and bottom edges

  explicit JumpToBottomPill(QWidget* parent = nullptr);

  // Shows or hides the pill, animated unless `animate` is false.
  void setShown(bool shown, bool animate = true);
  bool isShown() const { return _shown; }
  // 0 hidden, 1 fully shown and in place.
  qreal progress() const { return _progress; }
  // Places the pill in the bottom right corner of `area` (coordinates of the parent).
  void place(const QRect& area);
  // The rows that came below while the output holds; 0 shows no count.
  void setWaiting(std::size_t rows);
  std::size_t waiting() const { return _waiting; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _apply(qreal progress);

  QString _countText() const;

  bool _shown = false;
  std::size_t _waiting = 0;
  qreal _progress = 0;
  QRect _area;
  QVariantAnimation _animation;
};

}  // namespace quorl
