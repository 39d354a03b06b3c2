/*
 * Paints and animates a button that shows one word. setWord() swaps the text and starts a fade,
 * whose steps store a progress from 0 to 1 and ask for a repaint; paintEvent() then draws the old
 * and the new word with opposite alpha. Hover and theme changes end in a repaint as well.
 * sizeHint() and paintEvent() take the same font from _wordFont(), so the width measured is the
 * width drawn.
 */
#include "screens/switch_box.h"

#include "widgets/accessible_faces.h"

#include <QEnterEvent>
#include <QPainter>

#include "screens/bar_icons.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr int kHeightPx = 40;
constexpr int kPadPx = 12;
constexpr int kArrowPx = 16;
constexpr qreal kCornerPx = 10;
}  // namespace

SwitchBox::SwitchBox(const QString& tooltip, bool monospace, bool arrow, QWidget* parent)
    : QAbstractButton(parent), _monospace(monospace), _arrow(arrow) {
  // Before anything a reader could be told of: the first question fixes the interface.
  AccessibleFaces::markValueButton(this, arrow ? QAccessible::ButtonMenu : QAccessible::Button);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _fade.setDuration(kFadeMs);
  connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _progress = v.toDouble();
    update();
  });
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

QFont SwitchBox::_wordFont() const {
  QFont f = _monospace ? AppTheme::monospaceFont(13) : font();
  f.setBold(true);
  return f;
}

void SwitchBox::setWord(const QString& word) {
  // The same word again neither restarts the fade nor overwrites _previous.
  if (word == text()) return;
  _previous = text();
  setText(word);
  updateGeometry();
  _fade.stop();
  // A hidden box, or one that had no word yet, has nothing to fade from: the progress goes
  // straight to 1.
  if (isVisible() && !_previous.isEmpty()) {
    _progress = 0;
    _fade.setStartValue(0.0);
    _fade.setEndValue(1.0);
    _fade.start();
  } else {
    _progress = 1;
  }
  update();
}

QSize SwitchBox::sizeHint() const {
  // With the arrow, a word 30 px wide gives 30 + 24 + 12 = 66. Narrow words are widened to 40, a
  // square box.
  const int width = QFontMetrics(_wordFont()).horizontalAdvance(text()) + 2 * kPadPx + (_arrow ? kArrowPx - 4 : 0);
  return {std::max(width, kHeightPx), kHeightPx};
}

void SwitchBox::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  _hovered = true;
  update();
}

void SwitchBox::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  _hovered = false;
  update();
}

void SwitchBox::paintEvent(QPaintEvent*) {
  const ColorScheme& scheme = ThemeFade::shared().theme().scheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = isCheckable() && isChecked();  // a switched-on toggle is tinted
  p.setPen(QPen(on ? scheme.primary : _hovered ? scheme.outline : scheme.outlineVariant, on ? 1.4 : 1));
  QColor fill = _hovered ? scheme.surfaceContainerHighest : scheme.surfaceContainerHigh;
  if (on) fill = lerpColor(fill, scheme.primary, 0.22);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerPx, kCornerPx);
  // In that 66 px box the rectangle runs from 6 to 54, so the word centred in it ends at 45 and
  // the arrow starts at 46.
  const QRectF wordRect(kPadPx / 2.0, 0, width() - kPadPx - (_arrow ? kArrowPx - 4 : 0) + kPadPx / 2.0, height());
  p.setFont(_wordFont());
  QColor color = scheme.primary;
  if (_progress < 1 && !_previous.isEmpty()) {
    QColor old = color;
    old.setAlphaF(float(1 - _progress));
    p.setPen(old);
    p.drawText(wordRect, Qt::AlignCenter, _previous);
    color.setAlphaF(float(_progress));
  }
  p.setPen(color);
  p.drawText(wordRect, Qt::AlignCenter, text());
  if (_arrow) {
    Icons::paint(p, QRectF(width() - kArrowPx - 4, (height() - kArrowPx) / 2.0, kArrowPx, kArrowPx), BarIcons::kDropDown,
                 scheme.onSurfaceVariant, kArrowPx);
  }
}

}  // namespace quorl
