/*
 * Runs a 0 to 1 animation whose values go to `_step`, which blends `_from` into `_to`, stores the
 * result in `_current` and announces it. `setTheme` sets both ends before a run, and skips the
 * animation when there is nothing to fade.
 */
#include "theme/theme_fade.h"

#include <QApplication>
#include <QEasingCurve>

namespace quorl {

ThemeFade::ThemeFade(const AppTheme& initial, QObject* parent, int fadeMs)
    : QObject(parent), _from(initial), _to(initial), _current(initial) {
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  _animation.setDuration(fadeMs);
  _animation.setEasingCurve(QEasingCurve::InOutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { _step(value.toDouble()); });
  connect(&_animation, &QVariantAnimation::finished, this, [this] { _step(1.0); });
}

ThemeFade& ThemeFade::shared() {
  // Becomes null when the application object deletes the instance, so no dangling pointer is
  // returned.
  static QPointer<ThemeFade> instance;
  if (!instance) instance = new ThemeFade(AppTheme::dark(), QCoreApplication::instance());
  return *instance;
}

void ThemeFade::setTheme(const AppTheme& theme, bool animate) {
  _animation.stop();
  // Starting from the colours on screen lets a change in mid-fade continue without a jump.
  _from = _current;
  _to = theme;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme.apply(*app);
  if (!animate || _from == _to) {
    _step(1.0);
    return;
  }
  _animation.start();
}

void ThemeFade::_step(double t) {
  // The end takes `_to` itself, so no rounding of a blend is left in `_current`.
  AppTheme next = t >= 1.0 ? _to : _from.lerp(_to, t);
  if (next == _current) return;
  _current = std::move(next);
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    app->setPalette(_current.toolkitPalette());
  }
  Q_EMIT changed();
}

}  // namespace quorl
