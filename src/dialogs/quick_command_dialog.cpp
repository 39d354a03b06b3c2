/*
 * Puts the command editor in a modal frame and turns its save and cancel signals into the dialog's
 * result. The draft is copied out while the dialog finishes and returned after the await, through
 * storage shared by the handler and the coroutine.
 */
#include "dialogs/quick_command_dialog.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>

#include "dialogs/modal_frame.h"
#include "dialogs/quick_command_editor.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr qreal kGlow = 0.5;
}  // namespace

QCoro::Task<std::optional<Macro>> showMacroDialog(QWidget* parent, ByteCodec codec, const QString& encodingLabel,
                                                  std::optional<Macro> initial) {
  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("macroDialog"));
  dialog->setWindowTitle(initial ? QStringLiteral("Изменить команду") : QStringLiteral("Новая команда"));

  auto* editor = new QuickCommandEditor(codec, encodingLabel, initial);
  auto* panel = new GlowPanel(editor, ThemeFade::shared().theme().palette().accent, kGlow);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  // The window follows the editor's height as the endings slide in and out.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  QObject::connect(editor, &QuickCommandEditor::saveRequested, dialog, &QDialog::accept);
  QObject::connect(editor, &QuickCommandEditor::cancelRequested, dialog, &QDialog::reject);
  // The draft is read when the window finishes, before it is deleted.
  auto saved = std::make_shared<std::optional<Macro>>();
  // Connected before run() starts waiting for the same signal; Qt calls slots in connection order,
  // so the copy is made before the coroutine resumes. A rejected dialog leaves the shared value
  // empty, and so does an accepted one whose draft is not valid.
  QObject::connect(dialog, &QDialog::finished, dialog, [saved, editor](int result) {
    if (result == QDialog::Accepted && editor->isValid()) *saved = editor->draft();
  });
  editor->nameField()->setFocus();
  co_await dialog->run();
  co_return *saved;
}

}  // namespace quorl
