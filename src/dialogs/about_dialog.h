#pragma once
// The about window: the program's icon, name and one-line description, its version and build
// time, a credit line, the window's keys, and a button that runs the update check by hand. It
// covers its window, so that a click outside the panel closes it.
#include <QCoroTask>
#include <QPointer>

#include "dialogs/modal_frame.h"

class QPushButton;

namespace quorl {

class GlowPanel;
class UpdateChecker;

class AboutDialog : public ModalFrame {
  Q_OBJECT

 public:
  AboutDialog(QWidget* parent, UpdateChecker& checker);

  GlowPanel* panel() const { return _panel; }
  QPushButton* checkButton() const { return _check; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPointer<UpdateChecker> _checker;
  GlowPanel* _panel = nullptr;
  QPushButton* _check = nullptr;
};

// Opens the about window over `parent`'s window; completes when it closes. "Проверить
// обновления" closes it first and then starts a manual check on `checker`.
QCoro::Task<> showAboutWindow(QWidget* parent, UpdateChecker& checker);
QCoro::Task<> showAboutWindow(QWidget* parent);

}  // namespace quorl
