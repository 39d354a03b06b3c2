#include "widgets/window_backdrop.h"

#include <QPainter>
#include <QWidget>

namespace quorl {

WindowBackdrop::WindowBackdrop(QWidget* surface, QWidget* host) : QObject(surface), _surface(surface), _host(host) {
  _refresh.setSingleShot(true);
  _refresh.setInterval(kRefreshDelayMs);
  connect(&_refresh, &QTimer::timeout, this, &WindowBackdrop::capture);
}

void WindowBackdrop::capture() {
  _refresh.stop();
  if (!_host || _capturing) return;
  const QRect area(_host->mapFromGlobal(_surface->mapToGlobal(QPoint(0, 0))), _surface->size());
  const QRect inside = area & _host->rect();
  QPixmap picture(_surface->size() * _surface->devicePixelRatioF());
  picture.setDevicePixelRatio(_surface->devicePixelRatioF());
  // What lies outside the host window is not known: the dimmed colour of nothing.
  picture.fill(Qt::black);
  if (!inside.isEmpty()) {
    // Rendering the host repaints the widgets beneath the surface, which would ask for this
    // picture again.
    _capturing = true;
    const QPixmap part = _host->grab(inside);
    _capturing = false;
    QPainter painter(&picture);
    painter.drawPixmap(inside.topLeft() - area.topLeft(), part);
  }
  _picture = picture;
  _surface->update();
}

void WindowBackdrop::refreshSoon() {
  if (_capturing || _refresh.isActive()) return;
  _refresh.start();
}

void WindowBackdrop::paint(QPainter& painter) const {
  if (!_picture.isNull()) painter.drawPixmap(0, 0, _picture);
}

}  // namespace quorl
