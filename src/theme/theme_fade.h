#pragma once
// The theme on screen. Changing it cross-fades: every colour of the scheme and of the terminal
// palette moves from the old theme to the new one over a short animation, and each step is
// announced through `changed()` so that painted controls follow. Idle, it costs nothing.
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include "theme/app_theme.h"

namespace quorl {

class ThemeFade : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFadeMs = 200;

  explicit ThemeFade(const AppTheme& initial = AppTheme::dark(), QObject* parent = nullptr, int fadeMs = kFadeMs);

  // The one instance the program's controls read their colours from (created on first use,
  // owned by the application object).
  static ThemeFade& shared();

  // The theme as it is on screen right now (between two themes while fading).
  const AppTheme& theme() const { return _current; }
  // The theme the fade is heading to (the current one when idle).
  const AppTheme& target() const { return _to; }
  bool isFading() const { return _animation.state() == QAbstractAnimation::Running; }

  // Moves to `theme`, animated unless `animate` is false. While a QApplication exists, its
  // style sheet switches at once and its palette follows every step.
  void setTheme(const AppTheme& theme, bool animate = true);


 Q_SIGNALS:
  void changed();

 private:
  void _step(double t);

  AppTheme _from;
  AppTheme _to;
  AppTheme _current;
  QVariantAnimation _animation;
};

}  // namespace quorl
