/*
 * Toolkit events, raw X11 events and the native window's visibility signal lead to _follow(),
 * which works out seen() afresh and holds or releases the shared FrameClock. _watchHandle() keeps
 * the filter and signal on the current native window, which may appear or change after the widget
 * is made. _covered keeps the X server's last report on covering; without X11 events it stays
 * false.
 */
#include "app/unseen_window_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <cstdlib>
#include <QWidget>
#include <xcb/xcb.h>

#include "widgets/frame_clock.h"

namespace quorl {

UnseenWindowHold::UnseenWindowHold(QWidget* window) : QObject(window), _window(window) {
  window->installEventFilter(this);
  QCoreApplication::instance()->installNativeEventFilter(this);
  _watchHandle();
  _follow();
}

UnseenWindowHold::~UnseenWindowHold() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  // The clock is shared and outlives this object, so a hold left on would keep it stopped.
  FrameClock::shared().setHeld(false);
}

bool UnseenWindowHold::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !_handle) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events sent by another client; masked off, 0x8f and 0x0f both compare as
  // type 15.
  if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
  const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
  if (visibility->window != xcb_window_t(_handle->winId())) return false;
  _covered = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
  _follow();
  // False passes the event on, so the toolkit still handles it.
  return false;
}

bool UnseenWindowHold::seen() const {
  return _window && _window->isVisible() && !_window->isMinimized() && _handle && _handle->isExposed() && !_covered &&
         _handle->visibility() != QWindow::Minimized && _handle->visibility() != QWindow::Hidden;
}

namespace {
// Asks the X server to tell the window when it gets covered (the toolkit does not ask).
void askForVisibility(QWindow* handle) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !handle->handle()) return;
  xcb_connection_t* c = x11->connection();
  const auto window = xcb_window_t(handle->winId());
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (!attributes) return;
  // Setting the mask replaces this client's whole selection, so the toolkit's own bits are read
  // first and kept.
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  std::free(attributes);
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
}
}  // namespace

bool UnseenWindowHold::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Show && _handle) askForVisibility(_handle);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:  // on the native window: exposed, or covered whole, unmapped
      if (watched == _window) _watchHandle();
      _follow();
      break;
    default:
      break;
  }
  return false;
}

void UnseenWindowHold::_watchHandle() {
  QWindow* handle = _window ? _window->windowHandle() : nullptr;
  // An unchanged handle returns here, which preserves _covered across repeated Show or Hide
  // events.
  if (handle == _handle) return;
  if (_handle) {
    _handle->removeEventFilter(this);
    disconnect(_handle, nullptr, this, nullptr);
  }
  _handle = handle;
  // A report about the previous native window says nothing about this one.
  _covered = false;
  if (!handle) return;
  handle->installEventFilter(this);
  connect(handle, &QWindow::visibilityChanged, this, &UnseenWindowHold::_follow);
  askForVisibility(handle);
}

void UnseenWindowHold::_follow() { FrameClock::shared().setHeld(!seen()); }

}  // namespace quorl
