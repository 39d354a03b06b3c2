#pragma once
// The theme mode: follow the system, light or dark.
#include <QObject>
#include <string_view>

namespace quorl {

class AppState;

enum class ThemeMode { system, light, dark };
std::string_view themeModeName(ThemeMode mode);

class ThemeModeNotifier : public QObject {
  Q_OBJECT

 public:
  explicit ThemeModeNotifier(AppState& app);

  ThemeMode value() const { return _value; }
  void set(ThemeMode mode);
  // Dark becomes light; light and system become dark.
  void toggle();

 Q_SIGNALS:
  void changed();

 private:
  AppState& _app;
  ThemeMode _value = ThemeMode::dark;
};

}  // namespace quorl
