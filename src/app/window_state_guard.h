#pragma once
// Watches the main window for the rest of the run: keeps its last normal bounds (saved 700 ms
// after the last move or resize, never those of a maximised or minimised window), connects the
// sessions marked for it once the first frame is drawn, and on a request to close (the window's
// close button, SIGTERM, SIGINT) writes everything before it lets the window go.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QSocketNotifier;

namespace quorl {

class AppState;

class WindowStateGuard : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBoundsSaveDelayMs = 700;

  WindowStateGuard(QWidget* window, AppState& app, QObject* parent = nullptr);
  ~WindowStateGuard() override;

  bool isExiting() const { return _exiting; }
  bool boundsSavePending() const { return _boundsTimer.isActive(); }
  // Turns SIGTERM and SIGINT into a request to close the window (one guard per process).
  void watchTerminationSignals();

 Q_SIGNALS:
  // The saving on close is done and the window is closing.
  void exitFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _scheduleBoundsSave();
  void _captureBounds();
  QCoro::Task<> _autoConnect();
  QCoro::Task<> _onExitRequested();
  void _persist();
  QCoro::Task<> _flush();

  QPointer<QWidget> _window;
  AppState& _app;
  QTimer _boundsTimer;
  bool _exiting = false;
  bool _closeAllowed = false;
  QSocketNotifier* _signals = nullptr;
};

}  // namespace quorl
