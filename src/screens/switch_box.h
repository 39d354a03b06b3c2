#pragma once
// A small framed box of the send bar that shows one bold word (the input format, the line
// ending) and, when asked, a small down-arrow. A new word cross-fades in over 140 ms. Its
// tooltip is also its accessible name; a reader gets the word as its value.
#include <QAbstractButton>
#include <QVariantAnimation>

namespace quorl {

class SwitchBox : public QAbstractButton {
  Q_OBJECT

 public:
  SwitchBox(const QString& tooltip, bool monospace, bool arrow, QWidget* parent = nullptr);

  // Shows `word`, cross-fading from the one shown before.
  void setWord(const QString& word);
  QString word() const { return text(); }
  bool isFading() const { return _fade.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int kFadeMs = 140;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QFont _wordFont() const;

  bool _monospace;
  bool _arrow;
  bool _hovered = false;
  QString _previous;
  qreal _progress = 1;
  QVariantAnimation _fade;
};

}  // namespace quorl
