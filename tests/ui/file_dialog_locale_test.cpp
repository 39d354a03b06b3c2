// The file windows write sizes and dates as the rest of the program does, in Russian, also on a
// machine whose own locale is English.
#include <QCoroTask>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include "screens/recording_file_prompt.h"
#include "ui/window_fixture.h"

namespace quorl {
namespace {

TEST(FileDialogLocale, SizesAndDatesOfTheRecordingFileWindowAreRussian) {
  const QLocale before = QLocale();
  // The default locale is process-wide and is read when a QLocale is made, so it is set before the
  // dialog opens and put back at the end.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath("Щит 3.jsonl"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 1300 bytes are about 1.27 times 1024, so the size has a fraction and its decimal sign shows
  // the language.
  file.write(QByteArray(1300, 'x'));
  file.close();

  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  // The task stays pending while the dialog is open; its result is collected after the rejection
  // below.
  QCoro::Task<std::optional<QString>> asking = RecordingFilePrompt::ask(&parent, dir.filePath("новая.jsonl"));
  auto* dialog = test::waitForTopLevel<QFileDialog>(QStringLiteral("recordingFileDialog"));
  ASSERT_NE(dialog, nullptr);
  // Only the detailed view shows the size and date columns.
  dialog->setViewMode(QFileDialog::Detail);
  auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  QModelIndex row;
  // The file model fills in the background, so the row is looked for again until it appears.
  ASSERT_TRUE(test::spinUntil([&] {
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < model->rowCount(root); ++i) {
      if (model->index(i, 0, root).data().toString() == "Щит 3.jsonl") row = model->index(i, 0, root);
    }
    return row.isValid();
  }));
  const QLocale russian;
  const QString size = row.siblingAtColumn(1).data().toString();
  const QString date = row.siblingAtColumn(3).data().toString();
  EXPECT_EQ(size, russian.formattedDataSize(1300));
  // Guards the check above: if both languages wrote the size alike, it would prove nothing.
  ASSERT_NE(russian.formattedDataSize(1300), QLocale(QLocale::English).formattedDataSize(1300));
  EXPECT_EQ(date, russian.toString(QFileInfo(file).lastModified(), QLocale::ShortFormat));
  dialog->reject();
  // A cancelled dialog gives no path.
  EXPECT_FALSE(QCoro::waitFor(asking).has_value());
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace quorl
