/*
 * Builds the light and dark themes and turns their colours into what Qt widgets consume. Each
 * theme is a colour scheme, a page background, a terminal palette and a dark flag, joined in one
 * helper that fixed themes and blends share. From the scheme come a QPalette and a style sheet, so
 * the same roles colour both; apply() installs the style and the palette on the application and
 * gives the sheet to the shared ControlSheet. The monospace font helpers stand apart and read no
 * theme state.
 */
#include "theme/app_theme.h"

#include <QApplication>

#include "theme/app_style.h"
#include "theme/control_sheet.h"

namespace quorl {
namespace {

QString css(const QColor& c) {
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

}  // namespace

AppTheme AppTheme::_base(bool dark, const ColorScheme& scheme, const QColor& pageBackground,
                         const TerminalPalette& palette) {
  AppTheme theme;
  theme._dark = dark;
  theme._scheme = scheme;
  theme._pageBackground = pageBackground;
  theme._palette = palette;
  return theme;
}

AppTheme AppTheme::light() {
  return _base(false, ColorScheme::fromSeed(QColor(0x1976D2), false), QColor(0xF4F6FC), TerminalPalette::light());
}

AppTheme AppTheme::dark() {
  // The seed fills the whole scheme first; roles not assigned below, such as onError, which the
  // palette uses for BrightText, keep their seeded values.
  ColorScheme s = ColorScheme::fromSeed(QColor(0x3D5AFE), true);
  s.surface = QColor(0x0A1636);
  s.surfaceContainerLowest = QColor(0x060F26);
  s.surfaceContainerLow = QColor(0x0C1B3D);
  s.surfaceContainer = QColor(0x112449);
  s.surfaceContainerHigh = QColor(0x162E58);
  s.surfaceContainerHighest = QColor(0x1D3A6A);
  s.onSurface = QColor(0xE4EAFF);
  s.onSurfaceVariant = QColor(0x9FB1E0);
  s.primary = QColor(0x7B8DFF);
  s.onPrimary = QColor(0x07143C);
  s.primaryContainer = QColor(0x1E2E70);
  s.onPrimaryContainer = QColor(0xDDE3FF);
  s.secondary = QColor(0x7B8DFF);
  s.tertiary = QColor(0x7AE8FF);
  s.outline = QColor(0x3D507F);
  s.outlineVariant = QColor(0x1E2E52);
  // The page background repeats surfaceContainerLowest, so a change to one needs the same change
  // to the other to keep them equal.
  return _base(true, s, QColor(0x060F26), TerminalPalette::dark());
}

// The flag cannot be blended, so it switches at the midpoint: t = 0.49 still reports this theme's
// darkness, t = 0.5 already the other's, while the colours are interpolated.
AppTheme AppTheme::lerp(const AppTheme& other, double t) const {
  return _base(t < 0.5 ? _dark : other._dark, _scheme.lerp(other._scheme, t),
               lerpColor(_pageBackground, other._pageBackground, t), _palette.lerp(other._palette, t));
}

QPalette AppTheme::toolkitPalette() const {
  const ColorScheme& s = _scheme;
  QPalette p;
  p.setColor(QPalette::Window, _pageBackground);
  p.setColor(QPalette::WindowText, s.onSurface);
  p.setColor(QPalette::Base, s.surfaceContainerHighest);
  p.setColor(QPalette::AlternateBase, s.surfaceContainerHigh);
  p.setColor(QPalette::Text, s.onSurface);
  p.setColor(QPalette::PlaceholderText, withAlpha(s.onSurfaceVariant, 0.7));
  p.setColor(QPalette::Button, s.surfaceContainerHigh);
  p.setColor(QPalette::ButtonText, s.onSurface);
  p.setColor(QPalette::BrightText, s.onError);
  p.setColor(QPalette::Highlight, s.primary);
  p.setColor(QPalette::HighlightedText, s.onPrimary);
  p.setColor(QPalette::ToolTipBase, s.surfaceContainerHighest);
  p.setColor(QPalette::ToolTipText, s.onSurface);
  p.setColor(QPalette::Link, s.primary);
  p.setColor(QPalette::Light, s.surfaceContainerHighest);
  p.setColor(QPalette::Midlight, s.surfaceContainerHigh);
  p.setColor(QPalette::Mid, s.outlineVariant);
  p.setColor(QPalette::Dark, s.surfaceContainerLowest);
  p.setColor(QPalette::Shadow, QColor(0, 0, 0, 160));
  // setColor without a group writes all groups, so the Disabled overrides must come after the
  // calls above or they would be overwritten. The 0.38 and 0.06 match the disabled colours in
  // styleSheet().
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, withAlpha(s.onSurface, 0.38));
  }
  p.setColor(QPalette::Disabled, QPalette::Base, withAlpha(s.onSurface, 0.06));
  return p;
}

QString AppTheme::styleSheet() const {
  const ColorScheme& s = _scheme;
  // A focused edit field keeps its text in place because border plus padding stays constant: 1+5 =
  // 2+4 vertically and 1+9 = 2+8 horizontally. Changing one width alone makes the text jump on
  // focus.
  QString sheet = QStringLiteral(R"(
QLineEdit, QPlainTextEdit, QTextEdit {
  background: %1; color: %2; border: 1px solid transparent; border-radius: 10px;
  padding: 5px 9px; selection-background-color: %3; selection-color: %4;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %3; padding: 4px 8px; }
QLineEdit:disabled { background: %5; color: %6; }
QPushButton {
  background: %3; color: %4; border: none; border-radius: 10px; padding: 7px 18px; font-weight: 600;
}
QPushButton:hover { background: %7; }
QPushButton:disabled { background: %5; color: %6; }
QPushButton[outlined="true"] { background: transparent; color: %3; border: 1px solid %8; }
QPushButton[outlined="true"]:hover { background: %9; }
QPushButton[outlined="true"]:disabled { color: %6; border-color: %5; }
QComboBox {
  background: %1; color: %2; border: 1px solid transparent; border-radius: 10px;
  padding: 5px 9px; font-size: 13px;
}
QComboBox:focus { border: 1px solid %3; }
QComboBox:disabled { background: %5; color: %6; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: none; width: 0; height: 0; }
QComboBox QAbstractItemView {
  background: %10; color: %2; border: 1px solid %11; selection-background-color: %9;
  selection-color: %2; outline: none;
}
QToolTip { background: %10; color: %2; border: 1px solid %11; padding: 4px 6px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: %11; border-radius: 4px; min-height: 24px; min-width: 24px; margin: 1px; }
QScrollBar::handle:hover { background: %3; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QMenu { background: %10; color: %2; border: 1px solid %11; padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: %9; }
QMenu::item:disabled { color: %6; }
QMenu::item:disabled:selected { background: transparent; }
)");
  // The position of an argument is its marker number, %1 to %11, so a value inserted in the middle
  // shifts the colours of all later markers.
  return sheet.arg(css(s.surfaceContainerHighest), css(s.onSurface), css(s.primary), css(s.onPrimary),
                   css(withAlpha(s.onSurface, 0.06)), css(withAlpha(s.onSurface, 0.38)),
                   css(lerpColor(s.primary, s.onSurface, 0.15)), css(s.outline),
                   css(withAlpha(s.primary, 0.12)), css(s.surfaceContainerHigh),
                   css(s.outlineVariant));
}

void AppTheme::apply(QApplication& app) const {
  // Applying another theme later keeps the installed AppStyle and replaces just the colours. The
  // application takes ownership of the new style.
  if (!qobject_cast<AppStyle*>(app.style())) app.setStyle(new AppStyle);
  app.setPalette(toolkitPalette());
  // Not on the application: see ControlSheet.
  ControlSheet::shared().setSheet(styleSheet());
}

QStringList AppTheme::monospaceFamilies() {
  return {QStringLiteral("Cascadia Mono"), QStringLiteral("Cascadia Code"), QStringLiteral("Consolas"),
          QStringLiteral("Courier New"), QStringLiteral("monospace")};
}

QFont AppTheme::monospaceFont(qreal pixelSize) {
  QFont font;
  font.setFamilies(monospaceFamilies());
  // Guides the font matching when none of the listed families is installed.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // Pixel sizes are whole numbers, so this rounds to the nearest: 12.4 gives 12, 12.5 gives 13. A
  // size below 0.5 becomes 0, which Qt rejects.
  font.setPixelSize(int(pixelSize + 0.5));
  return font;
}

}  // namespace quorl
