/*
 * Turns a laid-out row into painter calls, placing its runs on a grid of equal character cells.
 * setup() resolves a theme into plain colours, three variants of one font and the cell size;
 * paint() then walks the layout's runs and takes each one's look from inkColor() and inkFont().
 * setup() must come first, and the theme given to it must outlive the painting, because only its
 * address is kept and frame bytes look up their colour through it. Selection and highlights arrive
 * as ranges of the row's selectable text and are cut to each run by drawnPart().
 */
#include "screens/row_painter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include "theme/role_color.h"
#include "theme/app_theme.h"
#include "theme/fx.h"

namespace quorl {

namespace {

constexpr qreal kDimOpacity = 0.55;    // an incomplete text row
constexpr qreal kAsciiOpacity = 0.65;  // the ASCII column of a hex line
constexpr qreal kMarkGlow = 0.5;
constexpr qreal kNoticeGlow = 0.3;
constexpr float kMatchAlpha = 0.3f;  // found text behind its characters

// The drawn characters [from, to) of `run` that fall in [rangeFrom, rangeTo) of the selectable text.
std::pair<int, int> drawnPart(const RowLayout::Run& run, int rangeFrom, int rangeTo) {
  // A run with no selectable characters yields an empty part, so neither selection nor highlight
  // touches it.
  if (run.length <= 0) return {0, 0};
  const int size = int(run.text.size());
  // Both ends are also capped by the drawn text, in case the run's length exceeds it. With start
  // 10, length 5 and five drawn characters, the range [12, 20) gives {2, 5}.
  const int from = std::min(std::max(rangeFrom, run.start) - run.start, size);
  // A range that misses the run is not normalised: [0, 4) against start 10 gives {0, -6}. Callers
  // must test second > first before using the part.
  const int to = std::min(std::min(rangeTo, run.start + run.length) - run.start, size);
  return {from, to};
}

}  // namespace

void RowPainter::setup(qreal pixelSize, const AppTheme& theme) {
  _theme = &theme;
  _font = AppTheme::monospaceFont(pixelSize);
  _bold = _font;
  _bold.setBold(true);
  _italic = _font;
  _italic.setItalic(true);
  const QFontMetricsF metrics(_font);
  // One advance serves as the cell width for the regular, bold and italic fonts alike, which
  // relies on the family being monospaced.
  _charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
  // Rounded up so that line steps are whole pixels: a spacing of 16.3 gives 17.
  _lineHeight = std::ceil(metrics.lineSpacing());
  _ascent = metrics.ascent();
  const TerminalPalette& palette = theme.palette();
  _rx = palette.rx;
  _tx = palette.tx;
  _notice = palette.notice;
  _muted = palette.muted;
  _ok = palette.ok;
  _error = palette.error;
  _secondary = theme.scheme().onSurfaceVariant.isValid() ? theme.scheme().onSurfaceVariant : theme.scheme().onSurface;
  _selection = palette.accent;
  // Translucent, because the selection is filled over the marks of found text and must let them
  // show through.
  _selection.setAlphaF(0.35f);
  _background = palette.background;
  _currentMatch = palette.warn;
  _match = palette.warn;
  _match.setAlphaF(kMatchAlpha);
  // Reset first, so that a second setup() with a smaller font can shrink the bleed; the loop then
  // keeps the widest margin of both glow strengths.
  _bleedPx = 0;
  for (const qreal intensity : {kMarkGlow, kNoticeGlow}) {
    for (const Fx::Shadow& glow : Fx::textGlow(_rx, intensity)) _bleedPx = std::max(_bleedPx, Fx::shadowMargin(glow));
  }
}

QColor RowPainter::kindColor(RowKind kind) const {
  switch (kind) {
    case RowKind::rx: return _rx;
    case RowKind::tx: return _tx;
    case RowKind::notice: return _notice;
  }
  return _rx;
}

// The alarm flag turns only summary, verdict, frame byte and detail runs to the error colour; the
// other inks ignore it.
QColor RowPainter::inkColor(const RowLayout& layout, const RowLayout::Run& run) const {
  using Ink = RowLayout::Ink;
  switch (run.ink) {
    case Ink::time:
    case Ink::hexOffset: return _muted;
    case Ink::mark:
    case Ink::text:
    case Ink::hexAscii: return kindColor(layout.kind());
    case Ink::notice: return _notice;
    case Ink::summary: return run.alarm ? _error : kindColor(layout.kind());
    case Ink::verdict: return run.alarm ? _error : _ok;
    case Ink::frameByte: return run.alarm ? _error : roleColor(run.role, *_theme);
    case Ink::detail: return run.alarm ? _error : _secondary;
  }
  return kindColor(layout.kind());
}

// Bold is tested first, so a bold notice is drawn bold and upright, not italic. The reference
// points into this painter and changes with the next setup().
const QFont& RowPainter::inkFont(const RowLayout::Run& run) const {
  if (run.bold) return _bold;
  if (run.ink == RowLayout::Ink::notice || run.ink == RowLayout::Ink::detail) return _italic;
  return _font;
}

void RowPainter::paint(QPainter& painter, const RowLayout& layout, QPointF origin, int selectFrom, int selectTo,
                       std::span<const Highlight> highlights) const {
  using Ink = RowLayout::Ink;
  // The caller's opacity is the base for the dimming below: at 0.5, a dimmed text run is drawn at
  // 0.5 * 0.55 = 0.275.
  const qreal baseOpacity = painter.opacity();
  auto cellOf = [&](const RowLayout::Run& run) {
    return QPointF(origin.x() + run.column * _charWidth, origin.y() + run.line * _lineHeight);
  };
  // Converts a character part to pixels: {2, 5} with cells 8 wide starts 16 to the right of the
  // run and is 24 wide.
  auto span = [&](QPointF cell, std::pair<int, int> part) {
    return QRectF(cell.x() + part.first * _charWidth, cell.y(), (part.second - part.first) * _charWidth, _lineHeight);
  };
  for (const RowLayout::Run& run : layout.runs()) {
    const QPointF cell = cellOf(run);
    // Ordinary matches go down first, then the selection, then the characters, so that neither
    // fill covers the text. The current match waits until the text is drawn.
    for (const Highlight& found : highlights) {
      const auto part = drawnPart(run, found.from, found.to);
      if (!found.current && part.second > part.first) painter.fillRect(span(cell, part), _match);
    }
    const auto selected = drawnPart(run, selectFrom, selectTo);
    if (selected.second > selected.first) painter.fillRect(span(cell, selected), _selection);
    const QColor color = inkColor(layout, run);
    const QFont& font = inkFont(run);
    qreal opacity = baseOpacity;
    if (layout.dim() && run.ink == Ink::text) opacity *= kDimOpacity;
    if (run.ink == Ink::hexAscii) opacity *= kAsciiOpacity;
    painter.setOpacity(opacity);
    if (run.ink == Ink::mark || run.ink == Ink::notice) {
      const QRectF box(cell, QSizeF(run.text.size() * _charWidth, _lineHeight));
      Fx::paintTextGlow(painter, box, Qt::AlignLeft | Qt::AlignVCenter, run.text, font, color,
                        run.ink == Ink::mark ? kMarkGlow : kNoticeGlow);
    }
    painter.setFont(font);
    painter.setPen(color);
    // drawText() takes the baseline, not the top of the line, hence the added ascent.
    painter.drawText(QPointF(cell.x(), cell.y() + _ascent), run.text);
    // The current match: a solid block with its characters cut out in the background colour.
    for (const Highlight& found : highlights) {
      const auto part = drawnPart(run, found.from, found.to);
      if (!found.current || part.second <= part.first) continue;
      const QRectF block = span(cell, part);
      painter.save();
      // Back to the caller's opacity, so that the block stays solid even over a dimmed run.
      painter.setOpacity(baseOpacity);
      painter.fillRect(block, _currentMatch);
      // The whole run is drawn again and clipped to the block, which keeps the glyphs exactly over
      // the first ones. Intersecting preserves a clip the caller has already set.
      painter.setClipRect(block, Qt::IntersectClip);
      painter.setPen(_background);
      painter.drawText(QPointF(cell.x(), cell.y() + _ascent), run.text);
      painter.restore();
    }
  }
  painter.setOpacity(baseOpacity);
}

}  // namespace quorl
