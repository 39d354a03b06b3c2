#pragma once
// The frame of the program's dialogs: a frameless, translucent modal QDialog over its window,
// with the window dimmed while it is open. `run` shows it and completes with its result code.
// Without a compositor it is opaque and paints the dimmed window beneath it itself.
#include <QCoroTask>
#include <QDialog>

namespace quorl {

class WindowBackdrop;

class ModalFrame : public QDialog {
  Q_OBJECT

 public:
  explicit ModalFrame(QWidget* parent);

  // Dims the parent's window, shows the dialog centred on it and completes with QDialog's
  // result once it is closed in any way.
  QCoro::Task<int> run();

  // The picture of the window beneath, or nullptr where the desktop composes windows.
  WindowBackdrop* backdrop() const { return _backdrop; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  WindowBackdrop* _backdrop = nullptr;
};

}  // namespace quorl
