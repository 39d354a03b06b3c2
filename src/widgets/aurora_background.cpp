#include "widgets/aurora_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtMath>

#include <cstring>
#include <vector>

#include "theme/theme_fade.h"

namespace quorl {
namespace {
// The backdrop is all soft gradients, so it is rendered at a quarter of the size and scaled up.
constexpr qreal kRenderScale = 0.25;
}  // namespace

AuroraBackground::AuroraBackground(const QVector<QColor>& colors, qreal intensity, QWidget* child, QWidget* parent)
    : QWidget(parent), _colors(colors), _intensity(intensity) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&FrameClock::shared(), &FrameClock::tick, this, &AuroraBackground::_step);
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] {
    if (!_base.isValid()) _invalidate();
  });
}

AuroraBackground::~AuroraBackground() = default;

AuroraBackground::Blob AuroraBackground::blob(int i, int n, qreal t, const QSizeF& area) {
  const qreal d = 2 * M_PI * i / n + 2 * M_PI * t;
  const bool even = i % 2 == 0;
  const qreal s = even ? 1.0 : -1.0;
  const qreal u = even ? 1.3 : -0.8;
  const qreal m = std::min(area.width(), area.height());
  return {QPointF((std::cos(s * d) * 0.42 + 0.5) * area.width(), (std::sin(u * d) * 0.38 + 0.5) * area.height()),
          m * (std::sin(d) * 0.1 + 0.55) * 2};
}

void AuroraBackground::setColors(const QVector<QColor>& colors) {
  if (colors == _colors) return;
  _colors = colors;
  _follow(isVisible());
  _invalidate();
}

void AuroraBackground::setIntensity(qreal intensity) {
  if (intensity == _intensity) return;
  _intensity = intensity;
  _follow(isVisible());
  _invalidate();
}

void AuroraBackground::setBase(const QColor& base) {
  if (base == _base) return;
  _base = base;
  _invalidate();
}

void AuroraBackground::setPhase(qreal phase) {
  if (phase == _phase) return;
  _phase = phase;
  _invalidate();
}

void AuroraBackground::_invalidate() {
  _frameValid = false;
  update();
}

// The drift runs only while there is something to see.
void AuroraBackground::_follow(bool onScreen) { _drift.run(onScreen && !_colors.isEmpty() && _intensity > 0); }

// One tick of the shared clock: a new frame once the drift entered the next kFrameMs.
void AuroraBackground::_step(qint64 nowMs) {
  if (!_drift.isRunning()) return;
  const qint64 drift = _drift.elapsedMs(nowMs);
  const qint64 step = drift / kFrameMs;
  if (step == _shownStep) return;
  _shownStep = step;
  _phase = qreal(drift % kCycleMs) / kCycleMs;
  _frameValid = false;
  update();
}

void AuroraBackground::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _follow(true);
}

void AuroraBackground::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _follow(false);
}

void AuroraBackground::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _frameValid = false;
}

void AuroraBackground::_render() {
  ++_renders;
  const QSize size(std::max(1, int(std::ceil(width() * kRenderScale))), std::max(1, int(std::ceil(height() * kRenderScale))));
  // One image, reused from frame to frame: no allocation (and no page faults) per frame.
  // Opaque pixels: drawn onto the window without blending.
  if (_frame.size() != size) _frame = QImage(size, QImage::Format_RGB32);
  QImage& image = _frame;
  image.fill(_base.isValid() ? _base : ThemeFade::shared().theme().pageBackground());
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_Plus);
  p.setPen(Qt::NoPen);
  const int n = int(_colors.size());
  for (int i = 0; i < n; ++i) {
    const Blob b = blob(i, n, _phase, QSizeF(size));
    QColor inner = _colors[i];
    inner.setAlphaF(float(std::clamp<qreal>(_intensity, 0, 1)));
    QColor outer = _colors[i];
    outer.setAlpha(0);
    QRadialGradient gradient(b.centre, b.diameter / 2);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    p.fillRect(QRectF(b.centre - QPointF(b.diameter / 2, b.diameter / 2), QSizeF(b.diameter, b.diameter)), gradient);
  }
  p.end();
  _enlarge();
  _frameValid = true;
}

// The frame at the widget's size, each pixel of the small frame repeated over its block (the
// nearest pixel, as a scaled draw without smoothing would take it). Done once per frame, so
// that every paint is a plain copy: a scaled draw of the whole window at each frame would hand
// its rows to the toolkit's thread pool and wait for them.
void AuroraBackground::_enlarge() {
  const qreal ratio = devicePixelRatioF();
  const QSize size = (QSizeF(this->size()) * ratio).toSize();
  if (_screen.size() != size) _screen = QImage(size, QImage::Format_RGB32);
  _screen.setDevicePixelRatio(ratio);
  if (size.isEmpty()) return;
  const qreal scale = kRenderScale / ratio;  // small-frame pixels per device pixel
  std::vector<int> column(size_t(size.width()));
  for (int x = 0; x < size.width(); ++x) column[size_t(x)] = std::min(int(x * scale), _frame.width() - 1);
  int filledFrom = -1;  // the small frame's row last spread out, and the row of _screen holding it
  int filledRow = -1;
  for (int y = 0; y < size.height(); ++y) {
    const int from = std::min(int(y * scale), _frame.height() - 1);
    auto* line = reinterpret_cast<QRgb*>(_screen.scanLine(y));
    if (from == filledFrom) {
      std::memcpy(line, _screen.constScanLine(filledRow), size_t(size.width()) * sizeof(QRgb));
      continue;
    }
    const auto* source = reinterpret_cast<const QRgb*>(_frame.constScanLine(from));
    for (int x = 0; x < size.width(); ++x) line[x] = source[column[size_t(x)]];
    filledFrom = from;
    filledRow = y;
  }
}

void AuroraBackground::paintEvent(QPaintEvent* event) {
  if (!_frameValid || _frame.isNull() || _screen.devicePixelRatio() != devicePixelRatioF()) _render();
  // Only the exposed part, copied unscaled. The small frame is enlarged without smoothing: the
  // blobs change by well under one colour level across a 4-pixel block, so the blocks cannot be
  // seen.
  const QRect target = event->rect();
  const qreal ratio = _screen.devicePixelRatio();
  QPainter(this).drawImage(QPointF(target.topLeft()), _screen,
                           QRectF(QPointF(target.topLeft()) * ratio, QSizeF(target.size()) * ratio));
}

}  // namespace quorl
