/*
 * Completes a half-built dialog: the caller supplies the body, its column and the field, and
 * runLineEntry adds the buttons, wires them to accept and reject and awaits ModalFrame::run. The
 * text travels through a shared string filled when the dialog finishes, so the coroutine does not
 * touch the field after resuming. Declining gives nullopt, while accepting an empty field gives an
 * empty string.
 */
#include "dialogs/line_entry.h"

#include <memory>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/modal_frame.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
}  // namespace

QCoro::Task<std::optional<QString>> runLineEntry(ModalFrame* dialog, QWidget* body, QVBoxLayout* column,
                                                 QLineEdit* field, QString doneText, QString namePrefix,
                                                 bool clearField) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"));
  cancel->setObjectName(namePrefix + QStringLiteral("Cancel"));
  cancel->setProperty("outlined", true);
  // Push buttons in a QDialog are auto-default, so without this Enter in the field could also
  // click the button.
  cancel->setAutoDefault(false);
  auto* done = new QPushButton(doneText);
  done->setObjectName(namePrefix + QStringLiteral("Done"));
  done->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(done);
  column->addLayout(buttons);

  auto* panel = new GlowPanel(body, ThemeFade::shared().theme().palette().accent, 0.4);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new FadeSlideIn(panel, kEntranceMs));

  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  // The text is read when the dialog finishes, before it is deleted.
  auto text = std::make_shared<QString>();
  // Slots run in connection order: this one is connected before run() waits on the same signal, so
  // the string is filled when the coroutine resumes.
  QObject::connect(dialog, &QDialog::finished, dialog, [text, field, clearField] {
    *text = field->text();
    if (clearField) field->clear();
  });
  field->setFocus();
  const int result = co_await dialog->run();
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return *text;
}

}  // namespace quorl
