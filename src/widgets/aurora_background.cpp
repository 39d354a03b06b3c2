#include "widgets/aurora_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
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

AuroraBackground::Look AuroraBackground::_lookAt(const QSize& size, qreal ratio) const {
  return {_colors, _intensity, _base.isValid() ? _base : ThemeFade::shared().theme().pageBackground(), _phase, size,
          ratio};
}

AuroraBackground::Look AuroraBackground::_look() const { return _lookAt(size(), devicePixelRatioF()); }

void AuroraBackground::prerender(const QSize& size) {
  const Look look = _lookAt(size, devicePixelRatioF());
  // Only what the thread is given: it touches neither the widget nor the theme.
  _prerendered = Prerendered{look, QtConcurrent::run([look] {
                               Frame frame;
                               _renderInto(frame, look);
                               return frame;
                             })};
}

bool AuroraBackground::_takePrerendered() {
  if (!_prerendered) return false;
  Prerendered pending = std::move(*_prerendered);
  _prerendered.reset();
  if (pending.look != _look()) return false;  // resized or restyled since: rendered anew
  _frame = pending.frame.takeResult();  // the only copy: the next frames render into it in place
  ++_prerenderedShown;
  return true;
}

void AuroraBackground::_render() {
  ++_renders;
  if (!_takePrerendered()) _renderInto(_frame, _look());
  _frameValid = true;
}

void AuroraBackground::_renderInto(Frame& frame, const Look& look) {
  const QSize size(std::max(1, int(std::ceil(look.size.width() * kRenderScale))),
                   std::max(1, int(std::ceil(look.size.height() * kRenderScale))));
  // One image, reused from frame to frame: no allocation (and no page faults) per frame.
  // Opaque pixels: drawn onto the window without blending.
  if (frame.small.size() != size) frame.small = QImage(size, QImage::Format_RGB32);
  QImage& image = frame.small;
  image.fill(look.base);
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_Plus);
  p.setPen(Qt::NoPen);
  const int n = int(look.colors.size());
  for (int i = 0; i < n; ++i) {
    const Blob b = blob(i, n, look.phase, QSizeF(size));
    QColor inner = look.colors[i];
    inner.setAlphaF(float(std::clamp<qreal>(look.intensity, 0, 1)));
    QColor outer = look.colors[i];
    outer.setAlpha(0);
    QRadialGradient gradient(b.centre, b.diameter / 2);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    p.fillRect(QRectF(b.centre - QPointF(b.diameter / 2, b.diameter / 2), QSizeF(b.diameter, b.diameter)), gradient);
  }
  p.end();

  // The frame at the widget's size, each pixel of the small frame repeated over its block (the
  // nearest pixel, as a scaled draw without smoothing would take it). Done once per frame, so
  // that every paint is a plain copy: a scaled draw of the whole window at each frame would hand
  // its rows to the toolkit's thread pool and wait for them.
  const QSize screenSize = (QSizeF(look.size) * look.ratio).toSize();
  QImage& screen = frame.screen;
  if (screen.size() != screenSize) screen = QImage(screenSize, QImage::Format_RGB32);
  screen.setDevicePixelRatio(look.ratio);
  if (screenSize.isEmpty()) return;
  const qreal scale = kRenderScale / look.ratio;  // small-frame pixels per device pixel
  std::vector<int> column(size_t(screenSize.width()));
  for (int x = 0; x < screenSize.width(); ++x) column[size_t(x)] = std::min(int(x * scale), image.width() - 1);
  int filledFrom = -1;  // the small frame's row last spread out, and the row of the screen image holding it
  int filledRow = -1;
  for (int y = 0; y < screenSize.height(); ++y) {
    const int from = std::min(int(y * scale), image.height() - 1);
    auto* line = reinterpret_cast<QRgb*>(screen.scanLine(y));
    if (from == filledFrom) {
      std::memcpy(line, screen.constScanLine(filledRow), size_t(screenSize.width()) * sizeof(QRgb));
      continue;
    }
    const auto* source = reinterpret_cast<const QRgb*>(image.constScanLine(from));
    for (int x = 0; x < screenSize.width(); ++x) line[x] = source[column[size_t(x)]];
    filledFrom = from;
    filledRow = y;
  }
}

void AuroraBackground::paintEvent(QPaintEvent* event) {
  if (!_frameValid || _frame.small.isNull() || _frame.screen.devicePixelRatio() != devicePixelRatioF()) _render();
  // Only the exposed part, copied unscaled. The small frame is enlarged without smoothing: the
  // blobs change by well under one colour level across a 4-pixel block, so the blocks cannot be
  // seen.
  const QRect target = event->rect();
  const qreal ratio = _frame.screen.devicePixelRatio();
  QPainter(this).drawImage(QPointF(target.topLeft()), _frame.screen,
                           QRectF(QPointF(target.topLeft()) * ratio, QSizeF(target.size()) * ratio));
}

}  // namespace quorl
