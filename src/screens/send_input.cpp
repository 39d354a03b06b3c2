/*
 * Draws an icon and a byte count over an ordinary line edit and keeps the typed text clear of
 * both. The setters skip repeated values; a new count also resizes the text margins before the
 * repaint. Colours are read from the shared theme at each paint, so a theme change needs only an
 * update.
 */
#include "screens/send_input.h"

#include <QPainter>

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr int kIconPx = 18;
constexpr int kIconLeftPx = 10;
constexpr int kCountGapPx = 10;
constexpr qreal kDimmedIcon = 0.4;

QFont countFont() { return AppTheme::monospaceFont(11); }
}  // namespace

SendInput::SendInput(QWidget* parent) : QLineEdit(parent) {
  setAccessibleName(QStringLiteral("Строка отправки"));
  setMinimumHeight(40);
  _margins();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

void SendInput::setIconName(const QString& icon) {
  if (icon == _icon) return;
  _icon = icon;
  update();
}

void SendInput::setByteCount(std::optional<qsizetype> count) {
  const QString text = count ? QString::number(*count) + QStringLiteral(" Б") : QString();
  if (text == _count) return;
  _count = text;
  // The count is drawn inside the field; a reader gets it as the field's description.
  setAccessibleDescription(count ? QString::number(*count) + QStringLiteral(" байт") : QString());
  _margins();
  update();
}

void SendInput::_margins() {
  // The text area shrinks by the count's width and gap: a count 20 wide reserves 30. Measuring and
  // painting must use the same countFont().
  const int right = _count.isEmpty() ? 0 : QFontMetrics(countFont()).horizontalAdvance(_count) + kCountGapPx;
  // The left margin is 10 + 18 - 2 = 26, exactly where the icon, drawn from 8 and 18 wide, ends.
  setTextMargins(kIconLeftPx + kIconPx - 2, 0, right, 0);
}

void SendInput::paintEvent(QPaintEvent* event) {
  // The field paints itself first, or its background would cover the icon and the count.
  QLineEdit::paintEvent(event);
  const AppTheme& theme = ThemeFade::shared().theme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor icon = theme.scheme().primary;
  if (!isEnabled()) icon.setAlphaF(float(kDimmedIcon));
  Icons::paint(p, QRectF(kIconLeftPx - 2, (height() - kIconPx) / 2.0, kIconPx, kIconPx), _icon, icon, kIconPx);
  if (!_count.isEmpty()) {
    p.setFont(countFont());
    p.setPen(theme.palette().muted);
    p.drawText(QRectF(0, 0, width() - kCountGapPx, height()), Qt::AlignVCenter | Qt::AlignRight, _count);
  }
}

}  // namespace quorl
