/*
 * Shows a short message over the bottom of a window and takes it away again. post() clears earlier
 * notices and creates a new one, whose constructor places it and starts the fade-in and the life
 * timer together. The timer, or an earlier call, leads to dismiss(), which runs the same animation
 * down to zero; its end closes the widget. Resizes of the window and changes of font or style
 * place it anew.
 */
#include "widgets/floating_notice.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "theme/fx.h"
#include "widgets/accessible_faces.h"
#include "theme/theme_fade.h"

namespace quorl {
namespace {
constexpr int kMarginPx = 12;  // room for the glow
constexpr int kPadXPx = 18;
constexpr int kPadYPx = 10;
constexpr qreal kCornerPx = 12;
constexpr qreal kGlow = 0.35;
}  // namespace

FloatingNotice* FloatingNotice::post(QWidget* host, const QString& text, int durationMs) {
  QWidget* window = host->window();
  // Old notices are deleted at once, not faded out, so two never overlap. findChildren returns its
  // own list, which deleting the children does not disturb.
  for (FloatingNotice* old : window->findChildren<FloatingNotice*>(Qt::FindDirectChildrenOnly)) {
    delete old;
  }
  auto* notice = new FloatingNotice(window, text, durationMs);
  notice->QWidget::show();
  notice->raise();
  AccessibleFaces::announceAlert(notice);
  return notice;
}

FloatingNotice::FloatingNotice(QWidget* window, const QString& text, int durationMs)
    : QWidget(window), _text(text) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The close() after the fade-out also deletes the notice, so a pointer kept from post() must be
  // guarded, for instance by a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  AccessibleFaces::markAlert(this);
  setAccessibleName(text);
  setFont([&] {
    QFont f = font();
    f.setPixelSize(13);
    return f;
  }());
  _fade.setDuration(kFadeMs);
  connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _opacity = v.toDouble();
    update();
  });
  // This also fires at the end of the fade-in, where the opacity is 1; the test keeps the notice
  // open then.
  connect(&_fade, &QVariantAnimation::finished, this, [this] {
    if (_opacity <= 0) close();
  });
  _life.setSingleShot(true);
  // The life includes the fade-in: with 2500 ms the fade-out starts at about 2500 and ends at
  // about 2680.
  _life.setInterval(durationMs);
  connect(&_life, &QTimer::timeout, this, &FloatingNotice::dismiss);
  window->installEventFilter(this);
  _place();
  _fade.setStartValue(0.0);
  _fade.setEndValue(1.0);
  _fade.start();
  _life.start();
}

void FloatingNotice::dismiss() {
  _life.stop();
  _fade.stop();
  // Starting from the present opacity avoids a jump when the notice is dismissed halfway through
  // its fade-in.
  _fade.setStartValue(_opacity);
  _fade.setEndValue(0.0);
  _fade.start();
}

void FloatingNotice::setTone(const QColor& tone) {
  _tone = tone;
  update();
}

QSize FloatingNotice::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The advance rounded up: rounded down, the painter would cut a long text's last letters.
  const int text = int(std::ceil(metrics.horizontalAdvance(_text)));
  // The padding and the glow margin add 2 * (18 + 12) = 60 px to the width and 2 * (10 + 12) = 44
  // px to the height.
  return {text + 2 * (kPadXPx + kMarginPx), int(std::ceil(metrics.height())) + 2 * (kPadYPx + kMarginPx)};
}

void FloatingNotice::_place() {
  QWidget* window = parentWidget();
  QSize size = sizeHint();
  size.setWidth(std::min(size.width(), window->width()));
  // The margin is added back so that the gap is measured from the visible face: the widget ends 28
  // - 12 = 16 px above the window's bottom, the face 28 px.
  move((window->width() - size.width()) / 2, window->height() - size.height() - kBottomGapPx + kMarginPx);
  resize(size);
}

bool FloatingNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
  return false;
}

bool FloatingNotice::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The window's style sheet reaches the notice when it is first shown and may give it another
  // font than the one it was sized with: measured again, the text is not cut.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
    _place();
  }
  return handled;
}

void FloatingNotice::paintEvent(QPaintEvent*) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const ColorScheme& s = theme.scheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(_opacity);
  const QRectF face = QRectF(rect()).adjusted(kMarginPx, kMarginPx, -kMarginPx, -kMarginPx);
  const QColor tone = _tone.isValid() ? _tone : theme.palette().accent;
  Fx::paintGlow(p, face, kCornerPx, tone, kGlow);
  QColor border = tone;
  border.setAlphaF(0.6f);
  p.setPen(QPen(border, 1));
  p.setBrush(_tone.isValid() ? lerpColor(s.surfaceContainerHighest, _tone, 0.18) : s.surfaceContainerHighest);
  p.drawRoundedRect(face, kCornerPx, kCornerPx);
  p.setPen(s.onSurface);
  p.drawText(face.adjusted(kPadXPx, 0, -kPadXPx, 0), Qt::AlignCenter, shownText());
}

QString FloatingNotice::shownText() const {
  const qreal room = width() - 2 * (kMarginPx + kPadXPx);
  return QFontMetricsF(font()).elidedText(_text, Qt::ElideRight, room);
}

}  // namespace quorl
