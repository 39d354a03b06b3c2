#pragma once
// A caption above a control. With a hint, a small question mark after the caption shows it as a
// tooltip. The control takes the caption as its accessible name (and the hint as description).
#include <QWidget>

class QLabel;

namespace quorl {

class Labeled : public QWidget {
  Q_OBJECT

 public:
  Labeled(const QString& caption, QWidget* control, const QString& hint = {}, QWidget* parent = nullptr);

  QWidget* control() const { return _control; }
  QLabel* caption() const { return _caption; }
  // The question mark, or null without a hint.
  QLabel* hintMark() const { return _hint; }

 private:
  void _paint();

  QWidget* _control;
  QLabel* _caption;
  QLabel* _hint = nullptr;
};

}  // namespace quorl
