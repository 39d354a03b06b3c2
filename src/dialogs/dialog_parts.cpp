/*
 * Small builders for the dialogs: icons, labels and a framed table of captions and values. They
 * return new widgets without a parent, so the caller has to place them in a layout or give them an
 * owner. Colours go in through setTextColor or a style sheet at the time of the call.
 */
#include "dialogs/dialog_parts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/theme_fade.h"

namespace quorl {

namespace {
constexpr int kCaptionWidthPx = 110;
}  // namespace

QIcon glyphIcon(const QString& name, const QColor& color, int pixels) {
  QPixmap pixmap(pixels * 2, pixels * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Icons::paint(painter, QRectF(0, 0, pixels, pixels), name, color, pixels);
  return QIcon(pixmap);
}

// The glyph is the label's own text, `name` set in the icon font, so setTextColor can recolour it
// later. The square is 4 px larger than the glyph: 20 px gives 24.
QLabel* glyphLabel(const QString& name, const QColor& color, int pixels) {
  auto* label = new QLabel(name);
  label->setFont(Icons::font(pixels));
  label->setFixedSize(pixels + 4, pixels + 4);
  label->setAlignment(Qt::AlignCenter);
  setTextColor(label, color);
  return label;
}

QLabel* textLabel(const QString& text, int pixels, bool bold) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  // ButtonText is set as well, so the function also works for buttons, which draw their text in
  // that role.
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

QWidget* factBox(const std::vector<std::pair<QString, QString>>& rows, const QString& objectName) {
  const AppTheme& theme = ThemeFade::shared().theme();
  auto* box = new QFrame;
  box->setObjectName(objectName);
  // QLabel is itself a QFrame, so without the object name in the selector the labels inside would
  // get the border too. The name must therefore be a valid style sheet identifier.
  box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                         .arg(objectName, theme.palette().background.name(), theme.scheme().outlineVariant.name()));
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(14, 10, 14, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(6);
  int index = 0;
  for (const auto& [caption, value] : rows) {
    auto* name = textLabel(caption, 12);
    name->setFixedWidth(kCaptionWidthPx);
    setTextColor(name, theme.scheme().onSurfaceVariant);
    auto* shown = new QLabel(value);
    // Numbers the values from 0, so a box named facts has facts-value-0 in its first row.
    shown->setObjectName(objectName + QStringLiteral("-value-") + QString::number(index));
    shown->setFont(AppTheme::monospaceFont(13));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A reader hears the value with its caption: the caption beside it is a label of its own.
    shown->setAccessibleName(caption + QLatin1Char(' ') + value);
    setTextColor(shown, theme.scheme().onSurface);
    grid->addWidget(name, index, 0);
    grid->addWidget(shown, index, 1);
    ++index;
  }
  // The captions keep their fixed width and the values take the rest.
  grid->setColumnStretch(1, 1);
  return box;
}

}  // namespace quorl
