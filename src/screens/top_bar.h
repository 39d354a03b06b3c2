#pragma once
// The bar along the top of the window: icon, title and version line, the session tabs, and the
// global buttons. The buttons that act on the active session are disabled while there is none;
// the side-panel buttons also while the active tab is a recording, which has no panels. While
// saving the workspace fails, a warning stands before the buttons.
#include <QWidget>

class QLabel;

namespace quorl {

class AppState;
class GlowIconButton;
class SaveWarning;
class SessionTabs;
class UpdateButton;
class UpdateChecker;

class TopBar : public QWidget {
  Q_OBJECT

 public:
  // The update button and the windows of what a check found follow `updates` (the program's
  // one checker when none is given).
  explicit TopBar(AppState& app, QWidget* parent = nullptr, UpdateChecker* updates = nullptr);

  SessionTabs* tabs() const { return _tabs; }
  QLabel* versionLabel() const { return _version; }
  GlowIconButton* bookButton() const { return _book; }
  // "Открыть запись…": a capture file as a read-only tab.
  GlowIconButton* openRecordingButton() const { return _openRecording; }
  GlowIconButton* settingsButton() const { return _settings; }
  GlowIconButton* macrosButton() const { return _macros; }
  GlowIconButton* copyButton() const { return _copy; }
  GlowIconButton* clearButton() const { return _clear; }
  GlowIconButton* themeButton() const { return _theme; }
  GlowIconButton* aboutButton() const { return _about; }
  UpdateButton* updateButton() const { return _update; }
  // Shown only while saving the workspace fails.
  SaveWarning* saveWarning() const { return _saveWarning; }

 Q_SIGNALS:
  void bookRequested();
  void openRecordingRequested();
  void copyAllRequested();
  void aboutRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _follow();

  AppState& _app;
  QLabel* _version = nullptr;
  SessionTabs* _tabs = nullptr;
  GlowIconButton* _book = nullptr;
  GlowIconButton* _openRecording = nullptr;
  GlowIconButton* _settings = nullptr;
  GlowIconButton* _macros = nullptr;
  GlowIconButton* _copy = nullptr;
  GlowIconButton* _clear = nullptr;
  GlowIconButton* _theme = nullptr;
  GlowIconButton* _about = nullptr;
  UpdateButton* _update = nullptr;
  SaveWarning* _saveWarning = nullptr;
  UpdateChecker* _updates = nullptr;
};

}  // namespace quorl
