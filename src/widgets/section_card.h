#pragma once
// A rounded card of a side panel: a header with an icon in the primary colour, the title in
// small spaced capitals and an optional trailing button, then the card's own controls.
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorl {

class SectionCard : public QWidget {
  Q_OBJECT

 public:
  SectionCard(const QString& title, const QString& icon, QWidget* trailing = nullptr, QWidget* parent = nullptr);

  void addWidget(QWidget* widget);
  QVBoxLayout* body() const { return _body; }
  QString title() const { return _title; }

  static constexpr qreal kCornerPx = 14;
  static constexpr qreal kFillOpacity = 0.75;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _paintHeader();

  QString _title;
  QLabel* _icon;
  QLabel* _caption;
  QVBoxLayout* _body;
};

}  // namespace quorl
