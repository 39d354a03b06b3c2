/*
 * Shows the data flow as a coloured bar that fades between states. setFlow records the colour on
 * screen as the start and runs the animation, whose ticks blend towards _target() and store the
 * result in _color, the colour paintEvent draws.
 */
#include "screens/activity_strip.h"

#include <QLinearGradient>
#include <QPainter>

#include "theme/terminal_palette.h"
#include "theme/theme_fade.h"

namespace quorl {

ActivityStrip::ActivityStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("activityStrip"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  _animation.setDuration(kAnimationMs);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _color = lerpColor(_from, _target(), v.toDouble());
    update();
  });
  // A running animation asks _target() at each tick and picks up the new palette itself; a resting
  // strip must be recoloured here.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    if (_animation.state() != QAbstractAnimation::Running) _color = _target();
    update();
  });
}

QColor ActivityStrip::_target() const {
  const TerminalPalette& palette = ThemeFade::shared().theme().palette();
  switch (_flow) {
    case Flow::rx: return palette.rx;
    case Flow::tx: return palette.tx;
    case Flow::none: break;
  }
  // Fading out keeps the current hue and lowers only the opacity.
  QColor none = _color;
  none.setAlpha(0);
  return none;
}

void ActivityStrip::setFlow(Flow flow) {
  if (flow == _flow) return;
  _flow = flow;
  _from = _color;
  if (_from.alpha() == 0) {
    // From nothing, only the opacity changes, not the hue.
    _from = _target();
    _from.setAlpha(0);
  }
  // start() does nothing on a running animation, so it is stopped first to begin again from 0.
  _animation.stop();
  _animation.start();
}

void ActivityStrip::paintEvent(QPaintEvent*) {
  if (_color.alpha() == 0) return;
  QPainter painter(this);
  const QRectF bar(0, height() - kBarPx, width(), kBarPx);
  if (_flow == Flow::rx || (_flow == Flow::none && _color.alpha() > 0)) {
    // The glow rises from the bar's top edge at 35% of its opacity to nothing at the widget's top.
    QLinearGradient glow(0, height() - kBarPx, 0, 0);
    QColor soft = _color;
    soft.setAlphaF(_color.alphaF() * 0.35f);
    glow.setColorAt(0, soft);
    soft.setAlpha(0);
    glow.setColorAt(1, soft);
    painter.fillRect(QRectF(0, 0, width(), height() - kBarPx), glow);
  }
  painter.fillRect(bar, _color);
}

}  // namespace quorl
