/*
 * Builds a modal window with one prefilled text field and two buttons, then suspends until it is
 * left. Both buttons and Enter end in accept() or reject(); a finished handler copies the field
 * into shared storage, and the result code decides whether that copy is returned.
 */
#include "dialogs/rename_dialog.h"
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/modal_frame.h"
#include "theme/theme_fade.h"
#include "widgets/fade_slide_in.h"
#include "widgets/glow_panel.h"

namespace quorl {

namespace {
constexpr int kEntranceMs = 260;
constexpr int kBodyWidthPx = 380;
}  // namespace

QCoro::Task<std::optional<QString>> showRenameDialog(QWidget* parent, const QString& current) {
  auto* dialog = new ModalFrame(parent);
  dialog->setObjectName(QStringLiteral("renameDialog"));
  dialog->setWindowTitle(QStringLiteral("Название вкладки"));

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidthPx);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("Название вкладки"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(17);
  title->setFont(titleFont);
  column->addWidget(title);

  auto* field = new QLineEdit(current);
  field->setObjectName(QStringLiteral("renameField"));
  field->setPlaceholderText(QStringLiteral("Например: Датчик CO2"));
  field->setAccessibleName(QStringLiteral("Название вкладки"));
  // The old title starts selected, so typing replaces it at once.
  field->selectAll();
  column->addWidget(field);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"));
  cancel->setObjectName(QStringLiteral("renameCancel"));
  cancel->setProperty("outlined", true);
  // QDialog makes push buttons auto-default, and Enter in the field could then press this one,
  // turning a confirmation into a cancel.
  cancel->setAutoDefault(false);
  auto* done = new QPushButton(QStringLiteral("Готово"));
  done->setObjectName(QStringLiteral("renameDone"));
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
  // Connected before run() so that no finish is missed. It copies on a cancel too; the result
  // check below drops that copy.
  QObject::connect(dialog, &QDialog::finished, dialog, [text, field] { *text = field->text(); });
  field->setFocus();
  const int result = co_await dialog->run();
  if (result != QDialog::Accepted) co_return std::nullopt;
  // An emptied field that was accepted gives an empty string, which callers can tell from the
  // nullopt of a cancel.
  co_return *text;
}

}  // namespace quorl
