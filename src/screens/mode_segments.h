#pragma once
// Three joined segments, one per view mode (text, hex, DAV). The selected one is tinted with the
// primary colour, bold and glowing; a hovered one is raised; changes blend over 140 ms. A click
// calls the action with that segment's mode, also when it is already selected.
#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <functional>

#include "models/enums.h"

namespace quorl {

class ModeSegment : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ModeSegment(const QString& label, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return _selected; }

  QSize sizeHint() const override;

  static constexpr int kChangeMs = 140;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void _follow();

  bool _selected = false;
  bool _hovered = false;
  qreal _look = 0;  // 0 plain, ~0.35 hovered, 1 selected
  QVariantAnimation _animation;
};

class ModeSegments : public QWidget {
  Q_OBJECT

 public:
  ModeSegments(ViewMode mode, std::function<void(ViewMode)> action, QWidget* parent = nullptr);

  void setMode(ViewMode mode);
  ModeSegment* segment(ViewMode mode) const { return _segments[static_cast<int>(mode)]; }

 private:
  std::array<ModeSegment*, 3> _segments{};
};

}  // namespace quorl
