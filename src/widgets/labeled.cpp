/*
 * Stacks a caption row above a control and ties the two together for keyboard and screen reader.
 * The constructor builds the whole arrangement once; after that _paint() runs again on theme
 * changes to recolour the caption and the hint mark.
 */
#include "widgets/labeled.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

Labeled::Labeled(const QString& caption, QWidget* control, const QString& hint, QWidget* parent)
    : QWidget(parent), _control(control), _caption(new QLabel(caption)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(2, 0, 0, 0);
  top->setSpacing(4);
  QFont font = _caption->font();
  font.setPixelSize(12);
  _caption->setFont(font);
  // With a buddy, a mnemonic in the caption moves the focus to the control.
  _caption->setBuddy(control);
  top->addWidget(_caption);
  if (!hint.isEmpty()) {
    _hint = new QLabel(Icons::kHelp);
    _hint->setFont(Icons::font(14));
    _hint->setToolTip(hint);
    // The label's text is an icon glyph, so the hint itself is what a screen reader should be
    // given.
    _hint->setAccessibleName(hint);
    top->addWidget(_hint);
  }
  top->addStretch(1);
  layout->addLayout(top);
  layout->addWidget(control);
  setAccessibleName(caption);
  // The caption names the control and whatever takes its focus (a text field inside a composite).
  for (QWidget* named : {control, control->focusProxy()}) {
    // A control without a focus proxy yields null here. Names and descriptions already set on
    // either widget are kept.
    if (!named) continue;
    if (named->accessibleName().isEmpty()) named->setAccessibleName(caption);
    if (!hint.isEmpty() && named->accessibleDescription().isEmpty()) named->setAccessibleDescription(hint);
  }
  _paint();
  connect(&ThemeFade::shared(), &ThemeFade::changed, this, [this] { _paint(); });
}

void Labeled::_paint() {
  const ColorScheme& s = ThemeFade::shared().theme().scheme();
  for (QLabel* label : {_caption, _hint}) {
    // _hint stays null when no hint was given.
    if (!label) continue;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, s.onSurfaceVariant);
    label->setPalette(palette);
  }
}

}  // namespace quorl
