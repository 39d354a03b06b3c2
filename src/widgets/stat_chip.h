#pragma once
// A small chip: a label in bold monospace and, when given, a value beside it. Lit, it is tinted
// with its colour, bordered and glowing; unlit, transparent with a neutral border and a dimmed
// label. Changes blend over 140 ms.
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace quorl {

class StatChip : public QWidget {
  Q_OBJECT

 public:
  StatChip(const QString& label, const QString& value = {}, const QColor& color = QColor(), bool lit = false,
           QWidget* parent = nullptr);

  void setValue(const QString& value);
  void setLit(bool lit);
  void setColor(const QColor& color);
  QString label() const { return _label; }
  QString value() const { return _value; }
  bool isLit() const { return _lit; }
  // 0…1: how lit the chip is drawn now.
  qreal shownLit() const { return _shown; }
  bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int kChangeMs = 140;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _name();
  QColor _accent() const;

  QString _label;
  QString _value;
  QColor _color;
  bool _lit;
  qreal _shown;
  QVariantAnimation _animation;
};

}  // namespace quorl
