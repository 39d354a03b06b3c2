/*
 * Draws one line of text, cut with an ellipsis when the width is short. Setters ignore equal
 * values; a new text also renews the geometry, since the size hint depends on it.
 */
#include "screens/elided_label.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quorl {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  setAccessibleName(text);
  setToolTip(text);
  updateGeometry();
  update();
}

void ElidedLabel::setColor(const QColor& color) {
  if (color == _color) return;
  _color = color;
  update();
}

// The text's width rounded up: the whole pixels it needs (the rounded advance can be a fraction short).
int ElidedLabel::_fullWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(_text))); }

QString ElidedLabel::shownText() const {
  // A text 40.3 wide counts as 41, so it is drawn whole at 41 and elided at 40.
  if (_fullWidth() <= width()) return _text;
  return fontMetrics().elidedText(_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const { return {_fullWidth(), fontMetrics().height()}; }

// Zero width lets a layout squeeze the label away entirely.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A colour never set is invalid and falls back to the palette.
  painter.setPen(_color.isValid() ? _color : palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

}  // namespace quorl
