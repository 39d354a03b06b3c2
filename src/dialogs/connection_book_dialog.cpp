/*
 * Wraps the connection book's content in a glowing panel inside a modal window and waits for that
 * window to close. A request to open an entry stores a copy of it and accepts the dialog. When the
 * coroutine resumes, it hands that copy to the sessions, or does nothing if no entry was stored.
 */
#include "dialogs/connection_book_dialog.h"

#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "dialogs/connection_book_view.h"
#include "dialogs/modal_frame.h"
#include "providers/app_state.h"
#include "providers/sessions_notifier.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr qreal kGlow = 0.5;
}  // namespace

QCoro::Task<> showConnectionBook(QWidget* parent, AppState& app, SessionController* current) {
  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("bookDialog"));
  dialog->setWindowTitle(QStringLiteral("Записная книжка"));

  auto* view = new ConnectionBookView(app, current, parent);
  auto* panel = new GlowPanel(view, ThemeFade::shared().theme().palette().accent, kGlow);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  // The window follows the list's height as entries come and go.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  // Shared by the lambda and this coroutine, so the choice doesn't depend on the dialog or the
  // view still existing after run(). It stays empty when the window closes without an open
  // request.
  auto chosen = std::make_shared<std::optional<BookEntry>>();
  QObject::connect(view, &ConnectionBookView::closeRequested, dialog, &QDialog::reject);
  QObject::connect(view, &ConnectionBookView::openRequested, dialog, [dialog, chosen](const BookEntry& entry) {
    *chosen = entry;
    dialog->accept();
  });
  co_await dialog->run();
  // The window is closed before the connection starts; the attempt goes on by itself.
  if (*chosen) app.sessions().openFromBook(**chosen);
}

}  // namespace quorl
