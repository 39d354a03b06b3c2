#pragma once
// An endlessly drifting backdrop of soft colour blobs under a content widget. The blobs circle
// once every 34 s; the backdrop is rendered into a small image 2.5 times a second and only when
// it moved, so repaints of the content reuse it. The motion stops while the widget is hidden.
#include <QColor>
#include <QImage>
#include <QTimeLine>
#include <QVector>
#include <QWidget>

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

  void setColors(const QVector<QColor>& colors);
  void setIntensity(qreal intensity);
  // The colour under the blobs (the page background).
  void setBase(const QColor& base);
  QVector<QColor> colors() const { return _colors; }
  qreal intensity() const { return _intensity; }

  // The animation value, 0…1 through one cycle.
  qreal phase() const { return _phase; }
  void setPhase(qreal phase);
  bool isAnimating() const { return _timeLine.state() == QTimeLine::Running; }
  // How many times the backdrop has been rendered (a repaint of the content does not add one).
  int renderCount() const { return _renders; }

  // Where blob i of n stands at phase t in an area of that size.
  static Blob blob(int i, int n, qreal t, const QSizeF& area);

  static constexpr int kCycleMs = 34000;
  // 2.5 frames per second: at intensities up to 0.13 a point of the backdrop changes by about
  // three colour levels between two frames at most (the blobs are that soft), while each frame
  // repaints the whole window; a faster rate shows little more and costs CPU all the time.
  static constexpr int kFrameMs = 400;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _render();
  void _invalidate();
  void _follow(bool onScreen);

  QVector<QColor> _colors;
  qreal _intensity;
  QColor _base;
  qreal _phase = 0;
  bool _frameValid = false;
  int _renders = 0;
  QImage _frame;
  QTimeLine _timeLine;
};

}  // namespace quorl
