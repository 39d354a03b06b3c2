#pragma once
// Paints laid-out output rows: fonts of the display's size, colours of the theme on screen, the
// selection behind the characters. Holds what every row of one paint shares, so that a paint
// sets it up once and then only draws text.
#include <QColor>
#include <QFont>
#include <QPointF>

#include <span>

#include "screens/row_layout.h"

class QPainter;

namespace quorl {

class AppTheme;

class RowPainter {
 public:
  // The fonts of `pixelSize` and the colours of `theme`.
  void setup(qreal pixelSize, const AppTheme& theme);

  const QFont& font() const { return _font; }
  qreal charWidth() const { return _charWidth; }
  qreal lineHeight() const { return _lineHeight; }
  // How far a row's drawing may reach past its own box (the glows of marks and notices): a row
  // painted alone repaints this much of its neighbours too, so that it looks as in a whole paint.
  int bleedPx() const { return _bleedPx; }

  // The base colour of a row of that kind.
  QColor kindColor(RowKind kind) const;
  // The colour and font a run is drawn with.
  QColor inkColor(const RowLayout& layout, const RowLayout::Run& run) const;
  const QFont& inkFont(const RowLayout::Run& run) const;

  // Characters [from, to) of a row's selectable text that a search found; the current match is
  // drawn solid, with its characters in the background colour.
  struct Highlight {
    int from = 0;
    int to = 0;
    bool current = false;
  };

  // Draws `layout` with its first line's top left corner at `origin`; the characters
  // [selectFrom, selectTo) of its selectable text on the selection colour, `highlights` on the
  // colours of found text.
  void paint(QPainter& painter, const RowLayout& layout, QPointF origin, int selectFrom = 0, int selectTo = 0,
             std::span<const Highlight> highlights = {}) const;

  QColor matchColor() const { return _match; }
  QColor currentMatchColor() const { return _currentMatch; }

 private:
  QFont _font;
  QFont _bold;
  QFont _italic;
  qreal _charWidth = 8;
  qreal _lineHeight = 16;
  qreal _ascent = 12;
  int _bleedPx = 0;
  QColor _rx, _tx, _notice, _muted, _ok, _error, _secondary, _selection;
  QColor _background, _match, _currentMatch;
  const AppTheme* _theme = nullptr;
};

}  // namespace quorl
