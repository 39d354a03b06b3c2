/*
 * Places widgets in a column by its own arithmetic and turns a held press on one into a drag. An
 * event filter on the items sees their mouse events first and drives _beginDrag(), _dragTo() and
 * _drop(). During a drag _items keeps the old order, while _from and _target hold the start and
 * the landing place, from which _layout() shows the new order. _drop() writes that order into
 * _items before it emits moved().
 */
#include "widgets/reorder_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace quorl {

namespace {
int itemHeight(const QWidget* item, int width) {
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}
}  // namespace

ReorderList::ReorderList(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReorderList::setItems(const std::vector<QWidget*>& items) {
  for (QWidget* old : _items) {
    if (std::find(items.begin(), items.end(), old) != items.end()) continue;
    // Cleared before the delete, so later mouse events cannot reach a dead item; _pressed is a
    // QPointer and clears itself.
    if (old == _dragged) _dragged = nullptr;
    delete old;
  }
  _items = items;
  for (QWidget* item : _items) {
    if (item->parentWidget() != this) item->setParent(this);
    item->removeEventFilter(this);
    item->installEventFilter(this);
    item->show();
  }
  if (_dragged) {
    // A drag goes on if its item is still in the list. Its index is looked up again and the target
    // is fitted to the new size: 4 among three items becomes 2.
    _from = _indexOf(_dragged);
    _target = std::clamp(_target, 0, int(_items.size()) - 1);
  }
  updateGeometry();
  resize(width(), sizeHint().height());
  // resize() leads to resizeEvent() just when the size changes, so the items are also placed here.
  _layout();
}

void ReorderList::setScrollArea(QScrollArea* area) { _area = area; }

void ReorderList::setSpacing(int px) {
  _spacingPx = px;
  updateGeometry();
  _layout();
}

int ReorderList::_indexOf(const QWidget* item) const {
  const auto it = std::find(_items.begin(), _items.end(), item);
  return it == _items.end() ? -1 : int(it - _items.begin());
}

QSize ReorderList::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QWidget* item : _items) {
    width = std::max(width, item->sizeHint().width());
    // Before the list has a width, each item is measured at its own preferred one.
    height += itemHeight(item, this->width() > 0 ? this->width() : item->sizeHint().width());
  }
  if (!_items.empty()) height += _spacingPx * int(_items.size() - 1);
  return {width, height};
}

// Heights 40, 30 and 20 with a spacing of 8 give the tops 0, 48 and 86.
std::vector<int> ReorderList::_tops(const std::vector<QWidget*>& order) const {
  std::vector<int> tops;
  int y = 0;
  for (const QWidget* item : order) {
    tops.push_back(y);
    y += itemHeight(item, width()) + _spacingPx;
  }
  return tops;
}

void ReorderList::_layout() {
  std::vector<QWidget*> order = _items;
  if (_dragged && _from >= 0) {
    // Removing comes before inserting, so _target counts without the dragged item: A, B, C with
    // _from 0 and _target 2 becomes B, C, A.
    order.erase(order.begin() + _from);
    order.insert(order.begin() + _target, _dragged);
  }
  const std::vector<int> tops = _tops(order);
  for (std::size_t i = 0; i < order.size(); ++i) {
    QWidget* item = order[i];
    const int h = itemHeight(item, width());
    if (item == _dragged) {
      item->resize(width(), h);  // placed by the pointer
      continue;
    }
    item->setGeometry(0, tops[i], width(), h);
  }
}

void ReorderList::resizeEvent(QResizeEvent*) { _layout(); }

bool ReorderList::eventFilter(QObject* watched, QEvent* event) {
  auto* item = qobject_cast<QWidget*>(watched);
  if (!item || item->parentWidget() != this) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      _pressed = item;
      // Kept in list coordinates, because positions relative to the item would shift as the item
      // itself moves.
      _pressPos = mapFromGlobal(mouse->globalPosition().toPoint());
      _pressClock.start();
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint pos = mapFromGlobal(mouse->globalPosition().toPoint());
      if (_dragged == item) {
        _dragTo(pos);
        return true;
      }
      // Tested on each move, so a pointer that wandered off early can still start the drag once
      // the hold time has passed.
      if (_pressed == item && (mouse->buttons() & Qt::LeftButton) && _pressClock.elapsed() >= kHoldMs &&
          (pos - _pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        _beginDrag(item, pos);
        _dragTo(pos);
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      _pressed = nullptr;
      if (_dragged == item) {
        _drop();
        // Swallowed, so that the item does not take the end of a drag as a click.
        return true;
      }
      break;
    }
    default: break;
  }
  return false;
}

void ReorderList::_beginDrag(QWidget* item, const QPoint& listPos) {
  _dragged = item;
  _from = _indexOf(item);
  _target = _from;
  // Keeps the grabbed spot of the item under the pointer.
  _grabY = listPos.y() - item->y();
  item->raise();
  // A button under the pointer would otherwise click when the drag ends.
  if (auto* button = qobject_cast<QAbstractButton*>(item)) button->setDown(false);
}

void ReorderList::_dragTo(const QPoint& listPos) {
  QWidget* item = _dragged;
  const int h = item->height();
  // Half an item beyond either end, so the dragged middle can pass the first and the last.
  const int top = std::clamp(listPos.y() - _grabY, -h / 2, std::max(-h / 2, height() - h / 2));
  item->move(0, top);
  // The new place: after every other item whose resting middle lies above the dragged middle.
  const std::vector<int> tops = _tops(_items);
  // The resting places come from the unchanged _items, so neighbours stepping aside do not alter
  // the result. With three items of 40 and a spacing of 8, the first dragged to top 50 has its
  // middle at 70, past the second's 68 but not the third's 116, so the target is 1.
  const int middle = top + h / 2;
  int target = 0;
  for (std::size_t i = 0; i < _items.size(); ++i) {
    if (_items[i] == item) continue;
    if (tops[i] + itemHeight(_items[i], width()) / 2 < middle) ++target;
  }
  if (target != _target) {
    _target = target;
    _layout();
  }
  if (_area) {
    QWidget* viewport = _area->viewport();
    // The list must lie inside the viewport for this mapping. Each move event near an edge scrolls
    // by 14 pixels, and the bar limits the value to its range.
    const int y = mapTo(viewport, listPos).y();
    QScrollBar* bar = _area->verticalScrollBar();
    if (y < kEdgeScrollPx) bar->setValue(bar->value() - kEdgeScrollPx / 2);
    else if (y > viewport->height() - kEdgeScrollPx) bar->setValue(bar->value() + kEdgeScrollPx / 2);
  }
}

void ReorderList::_drop() {
  const int from = _from;
  const int to = _target;
  QWidget* item = _dragged;
  // Cleared before _layout(), which would otherwise leave the item where the pointer let go
  // instead of moving it into its slot.
  _dragged = nullptr;
  _items.erase(_items.begin() + from);
  _items.insert(_items.begin() + to, item);
  _layout();
  // Emitted last, so a slot finds items() in the new order and isDragging() false. An item dropped
  // in its old place just snaps back.
  if (from != to) Q_EMIT moved(from, to);
}

}  // namespace quorl
