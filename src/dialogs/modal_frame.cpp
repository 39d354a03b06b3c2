#include "dialogs/modal_frame.h"

#include <QCoroSignal>
#include <QPointer>

#include "dialogs/dim_overlay.h"
#include "widgets/held_keys.h"

namespace quorl {

ModalFrame::ModalFrame(QWidget* parent) : QDialog(parent ? parent->window() : nullptr) {
  setWindowFlag(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowModality(Qt::ApplicationModal);
}

QCoro::Task<int> ModalFrame::run() {
  QPointer<DimOverlay> overlay;
  if (parentWidget()) overlay = new DimOverlay(parentWidget()->window());
  adjustSize();
  if (parentWidget()) {
    const QRect host = parentWidget()->window()->geometry();
    move(host.center() - QPoint(width() / 2, height() / 2));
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
