#pragma once
// A column of item widgets that the user reorders by pressing an item, holding it a moment and
// dragging it to a new place; there are no separate handles. While an item is dragged it follows
// the pointer above the others, and the others step aside to show where it will land. On the
// drop the list announces the item's old position and its final one (counted in the list after
// the removal, which is the same as its index in the new order). A press that is released
// without a drag reaches the item as usual, so items can be buttons.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <vector>

class QScrollArea;

namespace quorl {

class ReorderList : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHoldMs = 180;      // press this long before a move starts a drag
  static constexpr int kDefaultSpacingPx = 8;  // between items
  static constexpr int kEdgeScrollPx = 28;  // pointer this close to the viewport's edge scrolls

  explicit ReorderList(QWidget* parent = nullptr);

  // Shows these items in this order. The list owns them; items it held before and that are not
  // among them are deleted. An item given again keeps its state (hover, animations).
  void setItems(const std::vector<QWidget*>& items);
  const std::vector<QWidget*>& items() const { return _items; }
  bool isDragging() const { return _dragged != nullptr; }
  // Where the dragged item would land now (its index in the new order); -1 without a drag.
  int dropIndex() const { return _dragged ? _target : -1; }
  // The scroll area the list lives in, when there is one: dragging near its edges scrolls it.
  void setScrollArea(QScrollArea* area);
  void setSpacing(int px);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 Q_SIGNALS:
  // The item at `from` was dropped so that it now stands at `to`.
  void moved(int from, int to);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _layout();
  // The top of each slot when the items stand in `order`.
  std::vector<int> _tops(const std::vector<QWidget*>& order) const;
  void _beginDrag(QWidget* item, const QPoint& listPos);
  void _dragTo(const QPoint& listPos);
  void _drop();
  int _indexOf(const QWidget* item) const;

  std::vector<QWidget*> _items;
  int _spacingPx = kDefaultSpacingPx;
  QPointer<QScrollArea> _area;
  // A press that may become a drag.
  QPointer<QWidget> _pressed;
  QPoint _pressPos;  // list coordinates
  QElapsedTimer _pressClock;
  // The drag under way.
  QWidget* _dragged = nullptr;
  int _from = -1;
  int _target = -1;
  int _grabY = 0;  // pointer's offset from the dragged item's top
};

}  // namespace quorl
