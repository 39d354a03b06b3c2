/*
 * Draws a list of per-second counts as a line over a shaded area. setValues() stores the list and
 * asks for a repaint; paintEvent() draws the frame and then either the hint or, through
 * _paintChart(), the grid, labels and line. The scale is worked out from the stored list on each
 * full paint, so labels and line share one top value.
 */
#include "dialogs/speed_chart.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "theme/app_theme.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr qreal kCornerPx = 14;
constexpr qreal kLeftMarginPx = 44;    // room for the scale labels
constexpr qreal kBottomMarginPx = 22;  // room for the time labels
constexpr qreal kInsetPx = 12;
constexpr int kLabelPx = 10;
}  // namespace

SpeedChart::SpeedChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("speedChart"));
  setAccessibleName(QStringLiteral("График ответов в секунду"));
  setMinimumHeight(180);
  // A theme change brings no new data, so it has to ask for the repaint itself; qOverload picks
  // update() without arguments out of its overloads.
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, qOverload<>(&QWidget::update));
}

void SpeedChart::setValues(const std::vector<int>& values, bool running) {
  // The list's length stands in for its content, as for a series that grows by appending: going
  // from {5} to {5, 7} repaints, while a second call with {5, 7} costs no paint.
  const bool same = values.size() == _values.size() && running == _running;
  _values = values;
  _running = running;
  if (!same) update();
}

QString SpeedChart::hint() const {
  if (!_values.empty()) return {};
  return _running ? QStringLiteral("идёт первая секунда…") : QStringLiteral("Нажмите «Старт»");
}

int SpeedChart::scaleTop() const {
  // An empty or all-zero list still gives a top of 1, which keeps the division by the top in
  // _paintChart() defined.
  const int best = _values.empty() ? 0 : *std::max_element(_values.begin(), _values.end());
  return niceCeiling(std::max(best, 1));
}

int SpeedChart::niceCeiling(int v) {
  // p grows until 8 * p reaches v, so the first factor that fits gives the smallest nice number.
  // For 37, p becomes 10 and the factors try 10, 20, 40, so the top is 40; for 81, p becomes 100
  // and the top is 100.
  long long p = 1;
  while (8 * p < v) p *= 10;
  for (const int factor : {1, 2, 4, 5, 8, 10, 20}) {
    if (p * factor >= v) return int(p * factor);
  }
  return v;
}

std::vector<int> SpeedChart::gridLabels(int top) {
  std::vector<int> labels;
  // lround rounds halves away from zero: a top of 5 gives 0, 1, 3, 4, 5, and a top of 1 gives 0,
  // 0, 1, 1, 1. The lines themselves stay at the exact quarters.
  for (int step = 0; step <= 4; ++step) labels.push_back(int(std::lround(top * (step / 4.0))));
  return labels;
}

void SpeedChart::paintEvent(QPaintEvent*) {
  ++_paints;
  const AppTheme& theme = ThemeFade::shared().theme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(theme.scheme().outlineVariant, 1));
  painter.setBrush(theme.palette().background);
  painter.drawRoundedRect(face, kCornerPx, kCornerPx);
  // Returning here guarantees _paintChart() at least one value, which its clamp and its
  // points.front() need.
  if (_values.empty()) {
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(theme.scheme().onSurfaceVariant);
    painter.drawText(face, Qt::AlignCenter, hint());
    return;
  }
  _paintChart(painter, face.adjusted(kInsetPx, kInsetPx, -kInsetPx, -kInsetPx / 2));
}

void SpeedChart::_paintChart(QPainter& painter, const QRectF& area) {
  const AppTheme& theme = ThemeFade::shared().theme();
  const QColor line = theme.palette().rx;
  const QColor grid = theme.scheme().outline;
  const QColor labels = theme.scheme().onSurfaceVariant;
  const QRectF plot(area.left() + kLeftMarginPx, area.top(), area.width() - kLeftMarginPx,
                    area.height() - kBottomMarginPx);
  // A widget squeezed this small has no room for a chart, and a width of zero would break the
  // stride division below.
  if (plot.width() <= 4 || plot.height() <= 4) return;
  const int top = scaleTop();
  const QFont font = AppTheme::monospaceFont(kLabelPx);
  painter.setFont(font);

  // Grid lines at 0, ¼, ½, ¾ and the top, each labelled at its left.
  const std::vector<int> gridValues = gridLabels(top);
  for (int step = 0; step <= 4; ++step) {
    const qreal fraction = step / 4.0;
    const qreal y = plot.bottom() - fraction * plot.height();
    QColor gridColor = grid;
    gridColor.setAlphaF(step == 0 ? 0.8 : 0.35);
    painter.setPen(QPen(gridColor, 1));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(labels);
    painter.drawText(QRectF(area.left(), y - 8, kLeftMarginPx - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(gridValues[std::size_t(step)]));
  }
  painter.setPen(labels);
  const QRectF timeRow(plot.left(), plot.bottom() + 4, plot.width(), kBottomMarginPx - 4);
  painter.drawText(timeRow, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("0 с"));
  const int n = int(_values.size());
  if (n >= 2) painter.drawText(timeRow, Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1 с").arg(n));

  // At most about one point per pixel; a single value is drawn as a level line.
  const int stride = std::clamp(int(std::ceil(n / plot.width())), 1, n);
  std::vector<int> points;
  for (int i = 0; i < n; i += stride) points.push_back(_values[std::size_t(i)]);
  // Without the copy, count - 1 would be 0 and the x step below would divide by it.
  if (points.size() == 1) points.push_back(points.front());
  const int count = int(points.size());
  QPolygonF polyline;
  for (int i = 0; i < count; ++i) {
    const qreal x = plot.left() + i * plot.width() / (count - 1);
    const qreal y = plot.bottom() - qreal(points[std::size_t(i)]) / top * plot.height();
    polyline << QPointF(x, y);
  }
  QPainterPath fill;
  fill.moveTo(plot.bottomLeft());
  for (const QPointF& p : polyline) fill.lineTo(p);
  fill.lineTo(plot.bottomRight());
  fill.closeSubpath();
  QLinearGradient shade(plot.topLeft(), plot.bottomLeft());
  QColor upper = line;
  upper.setAlphaF(0.35);
  QColor lower = line;
  lower.setAlphaF(0.02);
  shade.setColorAt(0, upper);
  shade.setColorAt(1, lower);
  painter.setPen(Qt::NoPen);
  painter.setBrush(shade);
  painter.drawPath(fill);
  // A soft glow under the line: the same line, wider and faint.
  painter.setBrush(Qt::NoBrush);
  QColor halo = line;
  halo.setAlphaF(0.22);
  painter.setPen(QPen(halo, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(polyline);
  painter.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(polyline);

  // The unit last, on a plate of the panel's colour: a line near the top of the scale runs
  // through the corner and would cross it out.
  const QString unit = QStringLiteral("пак/с");
  const QFontMetricsF metrics(font);
  const QRectF unitBox(plot.right() - 4 - metrics.horizontalAdvance(unit), plot.top() + 2,
                       metrics.horizontalAdvance(unit), metrics.height());
  QColor plate = theme.palette().background;
  plate.setAlphaF(0.85);
  painter.setPen(Qt::NoPen);
  painter.setBrush(plate);
  painter.drawRoundedRect(unitBox.adjusted(-3, -1, 3, 1), 3, 3);
  painter.setPen(labels);
  painter.drawText(unitBox, Qt::AlignRight | Qt::AlignTop, unit);
}

}  // namespace quorl
