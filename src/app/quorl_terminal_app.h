#pragma once
// The application object: the one window with its home screen, placed and sized, and the theme
// that follows the stored theme mode (changes cross-fade over 200 ms).
#include <QObject>
#include <QRect>
#include <memory>
#include <optional>

namespace quorl {

class AppState;
class HomeScreen;
class WindowStateGuard;
class WindowSummons;
class UnseenWindowHold;

class QuorlTerminalApp : public QObject {
  Q_OBJECT

 public:
  explicit QuorlTerminalApp(AppState& app, QObject* parent = nullptr);
  ~QuorlTerminalApp() override;

  HomeScreen* window() const { return _window.get(); }
  WindowStateGuard* guard() const { return _guard.get(); }

  // Sizes the window to `bounds` exactly, or to 1440 × 900 centred on the screen without them;
  // never smaller than 1020 × 620.
  void placeWindow(const std::optional<QRect>& bounds);
  // Shows the window, gives it the focus and puts it under the window-state guard; the window
  // gets the program's icon once its first frame is on screen.
  void show();
  // From now on a second start on `dataDir` brings this window forward (WindowSummons).
  bool answerSecondStarts(const QString& dataDir);
  // Shows the window again if it was hidden or minimised, raises it and gives it the focus.
  void bringForward(const QByteArray& activationToken = {});

 private:
  void _followThemeMode(bool animate);

  AppState& _app;
  std::unique_ptr<HomeScreen> _window;
  std::unique_ptr<WindowStateGuard> _guard;
  WindowSummons* _summons = nullptr;
  UnseenWindowHold* _hold = nullptr;  // owned by the window
};

}  // namespace quorl
