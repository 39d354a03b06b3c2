#pragma once
// A real window on the offscreen platform over a real workspace file: a temporary
// XDG_DATA_HOME, the storage service, the application state read from it and the application
// object with its home screen.
#include <QApplication>
#include <QCoroTask>
#include <QDialog>
#include <QDeadlineTimer>
#include <QFile>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "app/quorl_terminal_app.h"
#include "app/window_state_guard.h"
#include "providers/app_state.h"
#include "providers/sessions_notifier.h"
#include "screens/home_screen.h"
#include "services/storage_service.h"
#include "services/window_state_service.h"
#include "theme/app_theme.h"
#include "theme/theme_fade.h"

namespace quorl::test {

// Runs the event loop until `done` holds or `timeoutMs` passed; returns whether it holds.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

// The visible top-level widget of that object name (a dialog), or nullptr.
template <class T = QWidget>
T* findTopLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) return qobject_cast<T*>(widget);
  }
  return nullptr;
}

template <class T = QWidget>
T* waitForTopLevel(const QString& name) {
  T* found = nullptr;
  spinUntil([&] { return (found = findTopLevel<T>(name)) != nullptr; });
  return found;
}

// Triggers the item of the open menu `name` whose text is `text`; false when there is none.
inline bool chooseFromMenu(const QString& name, const QString& text) {
  QMenu* menu = waitForTopLevel<QMenu>(name);
  if (!menu) return false;
  for (QAction* action : menu->actions()) {
    if (action->text() == text) {
      action->trigger();
      menu->close();
      return true;
    }
  }
  return false;
}

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_home.isValid());
    qputenv("XDG_DATA_HOME", _home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    ThemeFade::shared().setTheme(AppTheme::dark(), false);
  }

  void TearDown() override {
    // A dialog still open would leave its flow waiting forever once the window is gone.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _shell.reset();
    _state.reset();
    _storage.reset();
    qunsetenv("XDG_DATA_HOME");
  }

  // Writes `document` as the workspace file before the window starts.
  void writeWorkspace(const Json& document) {
    StorageService storage;
    ASSERT_TRUE(QCoro::waitFor(storage.save(document))) << storage.saveProblem().toStdString();
  }

  // Starts the window the way main() does: load, bounds, state, application, show.
  void start(bool show = true) {
    _storage = std::make_shared<StorageService>();
    Json document = QCoro::waitFor(_storage->load());
    _bounds = WindowStateService::restoreWindowBounds(document);
    _state = std::make_unique<AppState>(_storage, std::move(document));
    _shell = std::make_unique<QuorlTerminalApp>(*_state);
    _shell->placeWindow(_bounds);
    if (show) {
      _shell->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }
  }

  // The workspace file as it is on disk now.
  Json savedDocument() {
    QFile file(_storage->mainFile());
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
  }

  // Waits for the delayed save and reads the file.
  Json flushedDocument() {
    QCoro::waitFor(_storage->flush());
    return savedDocument();
  }

  HomeScreen* window() const { return _shell->window(); }
  AppState& state() { return *_state; }
  SessionsNotifier& sessions() { return _state->sessions(); }

  QTemporaryDir _home;
  std::shared_ptr<StorageService> _storage;
  std::optional<QRect> _bounds;
  std::unique_ptr<AppState> _state;
  std::unique_ptr<QuorlTerminalApp> _shell;
};

}  // namespace quorl::test
