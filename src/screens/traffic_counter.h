#pragma once
// One direction's traffic in the status bar: a lamp lit while the direction is active, the label
// in bold monospace (in the counter's colour while active, dimmed otherwise) and the byte total.
#include <QColor>
#include <QWidget>
#include <cstdint>

class QLabel;

namespace quorl {

class GlowDot;

class TrafficCounter : public QWidget {
  Q_OBJECT

 public:
  explicit TrafficCounter(const QString& label, QWidget* parent = nullptr);

  // Updates what changed; the same values again repaint nothing.
  void setTraffic(std::uint64_t bytes, bool active, const QColor& color);

  GlowDot* lamp() const { return _lamp; }
  QLabel* label() const { return _label; }
  QLabel* total() const { return _total; }
  bool isActive() const { return _active; }

  static constexpr qreal kDimmed = 0.5;

 private:
  GlowDot* _lamp;
  QLabel* _label;
  QLabel* _total;
  QString _name;
  std::uint64_t _bytes = UINT64_MAX;
  bool _active = false;
  QColor _color;
};

}  // namespace quorl
