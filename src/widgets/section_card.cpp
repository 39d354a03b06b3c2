/*
 * Builds a card as a header row above an empty column that callers fill through addWidget or body,
 * and paints the rounded, partly transparent background itself. The header colours are stored in
 * the labels' palettes, while the background reads the scheme at each paint. A theme change
 * therefore needs both steps of the handler: _paintHeader for the labels and update for the fill.
 */
#include "widgets/section_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

SectionCard::SectionCard(const QString& title, const QString& icon, QWidget* trailing, QWidget* parent)
    : QWidget(parent), _title(title), _icon(new QLabel(icon)), _caption(new QLabel(title.toUpper())),
      _body(new QVBoxLayout) {
  // The labels and _body are created without a parent. Adding them beneath outer, which is
  // installed on this widget, gives the card ownership of them.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 12, 14, 14);
  outer->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  _icon->setFont(Icons::font(18));
  _icon->setFixedSize(20, 20);
  _icon->setAlignment(Qt::AlignCenter);
  _icon->setAccessibleName(title);
  QFont font = _caption->font();
  font.setPixelSize(11);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  _caption->setFont(font);
  header->addWidget(_icon);
  header->addWidget(_caption, 1);
  if (trailing) header->addWidget(trailing);
  outer->addLayout(header);
  _body->setContentsMargins(0, 0, 0, 0);
  _body->setSpacing(10);
  outer->addLayout(_body);
  setAccessibleName(title);
  _paintHeader();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    _paintHeader();
    update();
  });
}

void SectionCard::addWidget(QWidget* widget) { _body->addWidget(widget); }

// Changes one role in a copy of each label's palette, so the other roles keep their values.
void SectionCard::_paintHeader() {
  const ColorScheme& s = ThemeFade::shared().theme().scheme();
  QPalette icon = _icon->palette();
  icon.setColor(QPalette::WindowText, s.primary);
  _icon->setPalette(icon);
  QPalette caption = _caption->palette();
  caption.setColor(QPalette::WindowText, s.onSurfaceVariant);
  _caption->setPalette(caption);
}

void SectionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = ThemeFade::shared().theme().scheme().surfaceContainerLow;
  fill.setAlphaF(float(kFillOpacity));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), kCornerPx, kCornerPx);
}

}  // namespace quorl
