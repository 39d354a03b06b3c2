/*
 * Paints a one-colour vertical line in a fixed-size widget and repaints it when the theme changes.
 */
#include "screens/bar_separator.h"

#include <QPainter>

#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr int kWidthPx = 9;
}

BarSeparator::BarSeparator(int heightPx, QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidthPx, heightPx);
  setAccessibleName(QString());
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

void BarSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(ThemeFade::shared().theme().scheme().outlineVariant);
  // Integer division puts the line at x = 4, leaving four pixels on each side.
  painter.drawLine(kWidthPx / 2, 0, kWidthPx / 2, height());
}

}  // namespace quorl
