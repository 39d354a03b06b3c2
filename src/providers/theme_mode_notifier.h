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

  ThemeMode value() const { return value_; }
  void set(ThemeMode mode);
  // Dark becomes light; light and system become dark.
  void toggle();

 signals:
  void changed();

 private:
  AppState& app_;
  ThemeMode value_ = ThemeMode::dark;
};

}  // namespace quorl
