/*
 * Holds the theme mode: read from the boot document at construction, then announced and saved
 * through AppState on every set.
 */
#include "providers/theme_mode_notifier.h"

#include "providers/app_state.h"

namespace quorl {

std::string_view themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::system: return "system";
    case ThemeMode::light: return "light";
    case ThemeMode::dark: return "dark";
  }
  return "dark";
}

ThemeModeNotifier::ThemeModeNotifier(AppState& app) : _app(app) {
  // Only "light" and "system" are matched; a missing, unknown or non-string value gives dark.
  const Json mode = _app.bootSnapshot().value("themeMode", Json());
  if (mode == "light") _value = ThemeMode::light;
  else if (mode == "system") _value = ThemeMode::system;
  else _value = ThemeMode::dark;
}

void ThemeModeNotifier::set(ThemeMode mode) {
  _value = mode;
  Q_EMIT changed();
  _app.persist();
}

void ThemeModeNotifier::toggle() { set(_value == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark); }

}  // namespace quorl
