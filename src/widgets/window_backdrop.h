#pragma once
// What a window shows beneath one of its floating top-level widgets (a dialog, a popup), for
// desktops without a compositor: there a translucent top-level window is drawn over black, so
// the widget stays opaque and paints this picture of its host first, then its rounded, glowing
// body over it. The picture is taken again a moment after the host repaints beneath it.
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

class QPainter;
class QWidget;

namespace quorl {

class WindowBackdrop : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRefreshDelayMs = 100;

  // `surface` is the floating widget, `host` the window it floats over.
  WindowBackdrop(QWidget* surface, QWidget* host);

  // Takes the picture of the host under the surface's current place now.
  void capture();
  // Takes it again soon; several calls within kRefreshDelayMs take it once.
  void refreshSoon();
  // Paints the picture at the surface's top left.
  void paint(QPainter& painter) const;
  const QPixmap& picture() const { return _picture; }
  bool capturing() const { return _capturing; }

 private:
  QWidget* _surface;
  QPointer<QWidget> _host;
  QPixmap _picture;
  QTimer _refresh;
  bool _capturing = false;
};

}  // namespace quorl
