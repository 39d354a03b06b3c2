#pragma once
// One line of text that gives up width before anything else in its row does: it asks for its
// whole width but accepts none, and is cut with an ellipsis when it does not fit.
#include <QColor>
#include <QWidget>

namespace quorl {

class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return _text; }
  void setColor(const QColor& color);
  // The text as it is drawn at the current width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _fullWidth() const;

  QString _text;
  QColor _color;
};

}  // namespace quorl
