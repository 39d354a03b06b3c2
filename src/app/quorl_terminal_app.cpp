#include "app/quorl_terminal_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/app_icon.h"
#include "app/unseen_window_hold.h"
#include "app/window_state_guard.h"
#include "dialogs/connection_book_dialog.h"
#include "dialogs/ssh_prompt_dialog.h"
#include "providers/app_state.h"
#include "providers/theme_mode_notifier.h"
#include "screens/home_screen.h"
#include "services/window_state_service.h"
#include "services/window_summons.h"
#include "session/session_controller.h"
#include "theme/app_theme.h"
#include "theme/system_color_scheme.h"
#include "theme/theme_fade.h"
#include "widgets/first_frame_watcher.h"

namespace quorl {

QuorlTerminalApp::QuorlTerminalApp(AppState& app, QObject* parent) : QObject(parent), _app(app) {
  _followThemeMode(false);
  connect(&app.themeMode(), &ThemeModeNotifier::changed, this, [this] { _followThemeMode(true); });
  connect(&SystemColorScheme::shared(), &SystemColorScheme::changed, this, [this] {
    if (_app.themeMode().value() == ThemeMode::system) _followThemeMode(true);
  });
  _window = std::make_unique<HomeScreen>(app);
  _window->setMinimumSize(WindowStateService::kMinimumSize);
  connect(_window.get(), &HomeScreen::connectionBookRequested, this,
          [this](SessionController* current) { showConnectionBook(_window.get(), _app, current); });
  // An SSH gateway's log-in questions (one-time codes) are asked over the window.
  askSshQuestionsOver(_window.get());
}

QuorlTerminalApp::~QuorlTerminalApp() {
  // The guard goes first, taking its event filter off a window that still exists.
  _guard.reset();
  _window.reset();
}

void QuorlTerminalApp::_followThemeMode(bool animate) {
  // Following the system takes the desktop's preference where it tells one, else dark.
  const ThemeMode mode = _app.themeMode().value();
  const bool light = mode == ThemeMode::light || (mode == ThemeMode::system && !SystemColorScheme::shared().prefersDark());
  const AppTheme theme = light ? AppTheme::light() : AppTheme::dark();
  ThemeFade::shared().setTheme(theme, animate);
}

void QuorlTerminalApp::placeWindow(const std::optional<QRect>& bounds) {
  if (bounds) {
    _window->setGeometry(*bounds);
    return;
  }
  QRect area(QPoint(0, 0), WindowStateService::kDefaultSize);
  // An available area of 1920 × 1080 at 0,0 puts the 1440 × 900 window at 240,90; without a screen
  // it stays at 0,0.
  if (QScreen* screen = QGuiApplication::primaryScreen()) area.moveCenter(screen->availableGeometry().center());
  _window->setGeometry(area);
}

bool QuorlTerminalApp::answerSecondStarts(const QString& dataDir) {
  if (!_summons) {
    _summons = new WindowSummons(this);
    connect(_summons, &WindowSummons::summoned, this, &QuorlTerminalApp::bringForward);
  }
  return _summons->listen(dataDir);
}

void QuorlTerminalApp::bringForward(const QByteArray& activationToken) {
  // On Wayland the compositor lets a window take the focus only with the token of the start
  // that asked for it; the toolkit reads it from the environment when it activates the window.
  if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    qputenv("XDG_ACTIVATION_TOKEN", activationToken);
  }
  _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
  _window->show();
  _window->raise();
  _window->activateWindow();
}

void QuorlTerminalApp::show() {
  // The icon (seven images to decode) is given once the first frame is on screen; the window
  // manager and the task bar take it up from there. Windows opened later inherit it.
  new FirstFrameWatcher(_window.get(), [this] {
    runAfterPendingEvents(this, [this] {
      QApplication::setWindowIcon(appIcon());
      _window->setWindowIcon(appIcon());
    });
  }, this);
  _window->prerenderBackdrop();
  _window->show();
  _window->raise();
  _window->activateWindow();
  _guard = std::make_unique<WindowStateGuard>(_window.get(), _app);
  if (!_hold) _hold = new UnseenWindowHold(_window.get());
}

}  // namespace quorl
