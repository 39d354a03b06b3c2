#include "providers/theme_mode_notifier.h"

#include "providers/app_state.h"
#include "providers/sessions_notifier.h"

namespace quorl {

std::string_view themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::system: return "system";
    case ThemeMode::light: return "light";
    case ThemeMode::dark: return "dark";
  }
  return "dark";
}

ThemeModeNotifier::ThemeModeNotifier(AppState& app) : app_(app) {
  const Json mode = app_.bootSnapshot().value("themeMode", Json());
  if (mode == "light") value_ = ThemeMode::light;
  else if (mode == "system") value_ = ThemeMode::system;
  else value_ = ThemeMode::dark;
}

void ThemeModeNotifier::set(ThemeMode mode) {
  value_ = mode;
  emit changed();
  app_.sessions().persist();
}

void ThemeModeNotifier::toggle() { set(value_ == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark); }

}  // namespace quorl
