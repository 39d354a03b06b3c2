#include "dialogs/file_dialog_locale.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace quorl {

namespace {

constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

class ProgramLocaleColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && (index.column() == kSizeColumn || index.column() == kDateColumn)) {
      return fileColumnText(mapToSource(index));
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

QString fileColumnText(const QModelIndex& sourceIndex) {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceIndex.model());
  if (!files) return QString();
  const QFileInfo info = files->fileInfo(sourceIndex);
  const QLocale locale;  // the program's: set at start-up
  if (sourceIndex.column() == kSizeColumn) return info.isDir() ? QString() : locale.formattedDataSize(info.size());
  if (sourceIndex.column() == kDateColumn) return locale.toString(info.lastModified(), QLocale::ShortFormat);
  return QString();
}

void useProgramLocale(QFileDialog* dialog) {
  // Only the toolkit's own window has these columns; a desktop's file window speaks its locale.
  dialog->setProxyModel(new ProgramLocaleColumns(dialog));
}

}  // namespace quorl
