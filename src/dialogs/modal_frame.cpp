/*
 * Shows a dialog centred on its parent's window and suspends the caller until it finishes. With a
 * parent but no compositor, a captured picture of the window beneath is painted first and captured
 * again when the visible dialog moves or changes size. run() also schedules the dialog's deletion,
 * so it must be created with new, run once and not deleted by the caller.
 */
#include "dialogs/modal_frame.h"

#include <QCoroSignal>
#include <QPointer>

#include <QPainter>

#include "dialogs/dim_overlay.h"
#include "widgets/compositor.h"
#include "widgets/window_backdrop.h"
#include "widgets/held_keys.h"

namespace quorl {

ModalFrame::ModalFrame(QWidget* parent) : QDialog(parent ? parent->window() : nullptr) {
  setWindowFlag(Qt::FramelessWindowHint);
  if (Compositor::running() || !parentWidget()) {
    setAttribute(Qt::WA_TranslucentBackground);
  } else {
    _backdrop = new WindowBackdrop(this, parentWidget()->window());
  }
  setWindowModality(Qt::ApplicationModal);
}

void ModalFrame::paintEvent(QPaintEvent* event) {
  if (_backdrop) {
    QPainter painter(this);
    _backdrop->paint(painter);
  }
  QDialog::paintEvent(event);
}

void ModalFrame::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (_backdrop && isVisible()) _backdrop->capture();
}

void ModalFrame::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (_backdrop && isVisible()) _backdrop->capture();
}

QCoro::Task<int> ModalFrame::run() {
  QPointer<DimOverlay> overlay;
  if (parentWidget()) overlay = new DimOverlay(parentWidget()->window());
  adjustSize();
  if (parentWidget()) {
    const QRect host = parentWidget()->window()->geometry();
    move(host.center() - QPoint(width() / 2, height() / 2));
  }
  // Captured here because the resize and move handlers skip a dialog that is still hidden, and
  // only now are its size and place settled.
  if (_backdrop) {
    _backdrop->capture();
    if (overlay) connect(overlay, &DimOverlay::painted, _backdrop, &WindowBackdrop::refreshSoon);
  }
  show();
  const int result = co_await qCoro(this, &QDialog::finished);
  delete overlay.data();
  // Freed a moment later: the caller may still read its fields, and the key that closed it may
  // still be on its way.
  deleteAfterHeldKeys(this);
  co_return result;
}

}  // namespace quorl
