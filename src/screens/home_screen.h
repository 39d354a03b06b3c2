#pragma once
// The window's one screen: the top bar with the session tabs and the global buttons; below it
// the empty state, or the active session between its two side panels with its status bar under
// them. Every panel of the active session is made for that session and named after its id
// ("settings-", "display-", "term-", "send-", "macros-", "status-" + id): switching to a session
// with another id replaces them all, so none keeps state from another session. Once its first
// frame is on screen the screen runs the automatic update check; what the check finds waits in
// the checker until the update windows take it. Then too it says, once, when the workspace was
// not read as it was last saved (AppState::startupNotice). It binds the window's keys (see
// window_keys.h); the focus starts in the active session's send bar.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "screens/window_keys.h"

class QStackedWidget;
class QVBoxLayout;

namespace quorl {

class AppState;
class AuroraBackground;
class EmptyState;
class SendBar;
class SessionController;
class SidePanel;
class TopBar;
class UpdateChecker;

class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSettingsWidthPx = 320;
  static constexpr int kMacrosWidthPx = 288;

  // `updates` is the program's one checker unless a test hands in its own.
  explicit HomeScreen(AppState& app, QWidget* parent = nullptr);
  HomeScreen(AppState& app, UpdateChecker& updates, QWidget* parent = nullptr);

  AppState& app() { return _app; }
  UpdateChecker& updates() { return _updates; }
  TopBar* topBar() const { return _topBar; }
  EmptyState* emptyState() const { return _empty; }
  SidePanel* settingsPanel() const { return _settings; }
  SidePanel* macrosPanel() const { return _macros; }
  // True while the empty state is what the body shows.
  bool showsEmptyState() const;
  AuroraBackground* backdrop() const { return _aurora; }
  // Before the window is first shown: its backdrop's first frame is rendered at the window's
  // size on a worker thread while the rest of the window is laid out and polished.
  void prerenderBackdrop();

  // The flows behind the tab gestures and the global buttons.
  QCoro::Task<> renameTab(SessionController* session);
  QCoro::Task<> closeTab(SessionController* session);
  // The tool windows of the active session: the speed test, and the frame builder that hands its
  // frames to the send bar.
  QCoro::Task<> openSpeedTest(SessionController* session);
  QCoro::Task<> openFrameBuilder(SendBar* bar);
  void bookmarkTab(SessionController* session);
  void copyAll();
  // "Открыть запись…": asks for a capture file and opens it as a read-only tab; a file that
  // cannot be read is reported in a notice and opens no tab.
  QCoro::Task<> openRecording();
  // Asks which capture file to open (none: the user changed their mind). The file window unless
  // a test hands in its own.
  using RecordingPrompt = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;
  void setRecordingPrompt(RecordingPrompt prompt) { _recordingPrompt = std::move(prompt); }

 Q_SIGNALS:
  // The connection book was asked for; with the active session or none.
  void connectionBookRequested(SessionController* current);
  void aboutRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _bindKeys();
  void _onKey(WindowKey key);
  void _stepTab(int step);
  void _moveTab(int step);
  void _zoom(int step);
  void _focusStart();
  void _follow();
  void _rekey(SessionController* session);
  void _followTheme();
  void _followTitle();
  void _showStartupNotice();

  AppState& _app;
  UpdateChecker& _updates;
  AuroraBackground* _aurora = nullptr;
  TopBar* _topBar = nullptr;
  QStackedWidget* _body = nullptr;
  EmptyState* _empty = nullptr;
  QWidget* _sessionView = nullptr;
  SidePanel* _settings = nullptr;
  SidePanel* _macros = nullptr;
  QVBoxLayout* _output = nullptr;
  QVBoxLayout* _statusSlot = nullptr;
  std::string _keyedId;
  QPointer<SessionController> _titled;  // the session the window title names
  QMetaObject::Connection _titleWatch;
  bool _layoutKnown = false;
  bool _restartFocus = false;
  bool _shownOnce = false;  // the focus is to start over once the active session's panels are made
  RecordingPrompt _recordingPrompt;
};

}  // namespace quorl
