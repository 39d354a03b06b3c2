#include "dialogs/dim_overlay.h"

#include <QEvent>
#include <QPainter>

namespace quorl {

DimOverlay::DimOverlay(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("dimOverlay"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // A child isn't told when its parent is resized, so the parent's events are watched; without
  // this the dimming would keep its first size.
  window->installEventFilter(this);
  setGeometry(window->rect());
  raise();
  show();
}

void DimOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, kAlpha));
  Q_EMIT painted();
}

bool DimOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace quorl
