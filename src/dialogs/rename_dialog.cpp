#include "dialogs/rename_dialog.h"
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/line_entry.h"
#include "dialogs/modal_frame.h"

namespace quorl {

namespace {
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
  field->selectAll();
  column->addWidget(field);

  // Named: g++ 12 destroys temporaries of a co_await expression twice.
  QCoro::Task<std::optional<QString>> entry =
      runLineEntry(dialog, body, column, field, QStringLiteral("Готово"), QStringLiteral("rename"), false);
  std::optional<QString> text = co_await entry;
  co_return text;
}

}  // namespace quorl
