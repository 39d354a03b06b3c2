#pragma once
// The frame of the program's dialogs: a frameless, translucent modal QDialog over its window,
// with the window dimmed while it is open. `run` shows it and completes with its result code.
#include <QCoroTask>
#include <QDialog>

namespace quorl {

class ModalFrame : public QDialog {
  Q_OBJECT

 public:
  explicit ModalFrame(QWidget* parent);

  // Dims the parent's window, shows the dialog centred on it and completes with QDialog's
  // result once it is closed in any way.
  QCoro::Task<int> run();
};

}  // namespace quorl
