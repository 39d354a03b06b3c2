#pragma once
// The chart of the speed test: replies per whole second as a filled line over a scale rounded
// up to a "nice" number, with grid labels, time labels under the plot and "пак/с" in its
// corner; before the first closed second, a centred hint instead. It repaints only when the
// number of values, the running state or the theme changes.
#include <QWidget>
#include <vector>

namespace quorl {

class SpeedChart : public QWidget {
  Q_OBJECT

 public:
  explicit SpeedChart(QWidget* parent = nullptr);

  // Takes the test's per-second counts; repaints only when their number or `running` changed.
  void setValues(const std::vector<int>& values, bool running);
  const std::vector<int>& values() const { return _values; }
  // The hint shown while there is no value ("" once the chart draws values).
  QString hint() const;
  // The top of the scale for the largest value of the chart.
  int scaleTop() const;
  // How often the chart has been painted (to see that it is quiet between changes).
  int paintCount() const { return _paints; }

  // The smallest of 1, 2, 4, 5, 8, 10, 20 × a power of ten that is at least v.
  static int niceCeiling(int v);
  // The labels of the five grid lines, bottom to top: the scale top × 0, ¼, ½, ¾ and 1, rounded.
  static std::vector<int> gridLabels(int top);

  QSize sizeHint() const override { return {640, 200}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _paintChart(QPainter& painter, const QRectF& area);

  std::vector<int> _values;
  bool _running = false;
  int _paints = 0;
};

}  // namespace quorl
