#pragma once
// Calls back once after a window's first frame is on screen: the native window has been exposed
// and painted (a widget paints while its first exposure is handled), and the callback runs on the
// next turn of the event loop. A window already exposed when the watcher is made counts as drawn.
// The watcher belongs to `parent`; gone with it, it never calls.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quorl {

class FirstFrameWatcher : public QObject {
  Q_OBJECT

 public:
  FirstFrameWatcher(QWidget* window, std::function<void()> callback, QObject* parent);

  // True once the first frame was seen (the callback may still be queued).
  bool seen() const { return _seen; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _watchHandle();
  void _frameSeen();

  QPointer<QWidget> _window;
  std::function<void()> _callback;
  bool _seen = false;
};

// Runs `work` once the event loop has delivered every event already waiting (posted at low
// priority; dropped if `context` goes first). For what follows the first frame but should not
// hold back the rest of that turn: the first-frame watchers' other callbacks, input, paints.
void runAfterPendingEvents(QObject* context, std::function<void()> work);

}  // namespace quorl
