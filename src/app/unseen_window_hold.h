#pragma once
// Holds the window's idle animations (the drifting backdrop, the pulsing lamps; FrameClock)
// while nobody can see the window: hidden, minimised, or not exposed because other windows
// cover all of it. An idle window then costs no CPU at all; the animations go on where they
// stood once it is seen again.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QWidget;

namespace quorl {

class UnseenWindowHold : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit UnseenWindowHold(QWidget* window);
  ~UnseenWindowHold() override;

  bool seen() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // X11 tells a window when others cover all of it; the toolkit keeps it exposed then.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void _watchHandle();
  void _follow();

  QPointer<QWidget> _window;
  QPointer<QWindow> _handle;
  bool _covered = false;
};

}  // namespace quorl
