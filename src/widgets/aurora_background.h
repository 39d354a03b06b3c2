#pragma once
// An endlessly drifting backdrop of soft colour blobs under a content widget. The blobs circle
// once every 34 s; the backdrop is rendered into a small image once a frame (kFrameMs) and only
// when it moved, then enlarged to the widget's size, so repaints of the content copy it without
// rendering or scaling (content that paints itself opaque, such as the terminal's output, is
// left out of a drift step's repaint by the toolkit). The drift steps on the shared FrameClock,
// together with the window's other idle animations, and stops while the widget is hidden.
#include <QColor>
#include <QFuture>
#include <QImage>
#include <QVector>
#include <QWidget>
#include <optional>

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

  // Renders the frame the backdrop will show at `size` on a worker thread, while the window is
  // still being laid out and polished: the first paint at that size, with nothing changed in
  // between, takes it instead of rendering it then (any other paint renders as before).
  void prerender(const QSize& size);
  // Whether a frame rendered by prerender() is waiting for its paint; how many renders took one.
  bool hasPrerendered() const { return _prerendered.has_value(); }
  int prerenderedShown() const { return _prerenderedShown; }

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
  // What a frame is rendered from: a frame made for another look is not shown.
  struct Look {
    QVector<QColor> colors;
    qreal intensity = 0;
    QColor base;
    qreal phase = 0;
    QSize size;  // the widget's, in device-independent pixels
    qreal ratio = 1;
    bool operator==(const Look&) const = default;
  };
  struct Frame {
    QImage small;   // at kRenderScale
    QImage screen;  // at the widget's size
  };
  Look _look() const;
  Look _lookAt(const QSize& size, qreal ratio) const;
  // Renders `look` into `frame`, reusing its images where they have the size already.
  static void _renderInto(Frame& frame, const Look& look);
  bool _takePrerendered();
  void _render();
  void _invalidate();
  void _follow(bool onScreen);
  void _step(qint64 nowMs);

  QVector<QColor> _colors;
  qreal _intensity;
  QColor _base;
  qreal _phase = 0;
  bool _frameValid = false;
  int _renders = 0;
  int _prerenderedShown = 0;
  Frame _frame;  // the backdrop, small and as it is copied to the screen
  struct Prerendered {
    Look look;
    QFuture<Frame> frame;
  };
  std::optional<Prerendered> _prerendered;
  FrameClock::Stopwatch _drift{this};  // how far into the drift it is
  qint64 _shownStep = -1;              // the frame (drift time / kFrameMs) last shown
};

}  // namespace quorl
