#pragma once
// Small pieces the tool windows share: icon glyphs for push buttons and labels, bold titles,
// coloured texts and the framed box of caption–value rows.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

class QLabel;

namespace quorl {

// A push-button icon drawn from the icon font.
QIcon glyphIcon(const QString& name, const QColor& color, int pixels = 16);
// A label showing one icon glyph in `color`.
QLabel* glyphLabel(const QString& name, const QColor& color, int pixels = 18);
// A label in the default font at `pixels`, bold when asked.
QLabel* textLabel(const QString& text, int pixels = 13, bool bold = false);
// Sets the text colour of a label (or any widget drawing with WindowText / Text).
void setTextColor(QWidget* widget, const QColor& color);

// A framed box on the palette's background colour with one row per fact: the caption in a
// fixed-width column, the value in monospace, selectable for copying. Values are named
// "<objectName>-value-<index>".
QWidget* factBox(const std::vector<std::pair<QString, QString>>& rows, const QString& objectName);

}  // namespace quorl
