#pragma once
// An endlessly drifting backdrop of soft colour blobs under a content widget. The blobs circle
// once every 34 s; the backdrop is rendered into a small image once a frame (kFrameMs) and only
// when it moved, then enlarged to the widget's size, so repaints of the content copy it without
// rendering or scaling (content that paints itself opaque, such as the terminal's output, is
// left out of a drift step's repaint by the toolkit). The drift steps on the shared FrameClock,
// together with the window's other idle animations, and stops while the widget is hidden.
#include <QColor>
#include <QImage>
#include <QVector>
#include <QWidget>

#include "widgets/frame_clock.h"

namespace quorl {

class AuroraBackground : public QWidget {
  Q_OBJECT

 public:
  struct Blob {
    QPointF centre;
    qreal diameter = 0;
  };

  AuroraBackground(const QVector<QColor>& colors, qreal intensity, QWidget* child = nullptr,
                   QWidget* parent = nullptr);
  ~AuroraBackground() override;

  void setColors(const QVector<QColor>& colors);
  void setIntensity(qreal intensity);
  // The colour under the blobs (the page background).
  void setBase(const QColor& base);
  QVector<QColor> colors() const { return _colors; }
  qreal intensity() const { return _intensity; }

  // The animation value, 0…1 through one cycle.
  qreal phase() const { return _phase; }
  void setPhase(qreal phase);
  bool isAnimating() const { return _drift.isRunning(); }
  // How many times the backdrop has been rendered (a repaint of the content does not add one).
  int renderCount() const { return _renders; }

  // Where blob i of n stands at phase t in an area of that size.
  static Blob blob(int i, int n, qreal t, const QSizeF& area);

  static constexpr int kCycleMs = 34000;
  // One frame a second: at intensities up to 0.13 a point of the backdrop changes by at most
  // about seven colour levels a second (the blobs are that soft, and they move slowly), while
  // each frame repaints every translucent panel over the backdrop.
  static constexpr int kFrameMs = 1000;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _render();
  void _enlarge();
  void _invalidate();
  void _follow(bool onScreen);
  void _step(qint64 nowMs);

  QVector<QColor> _colors;
  qreal _intensity;
  QColor _base;
  qreal _phase = 0;
  bool _frameValid = false;
  int _renders = 0;
  QImage _frame;   // the backdrop at kRenderScale
  QImage _screen;  // the same at the widget's size, as it is copied to the screen
  FrameClock::Stopwatch _drift{this};  // how far into the drift it is
  qint64 _shownStep = -1;              // the frame (drift time / kFrameMs) last shown
};

}  // namespace quorl
