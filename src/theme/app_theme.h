#pragma once
// The light and the dark theme of the program, both made by one builder from a colour scheme,
// the page background and the terminal palette; the palette, style sheet and fonts that the stock
// widgets take from it.
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include "theme/color_scheme.h"
#include "theme/terminal_palette.h"

class QApplication;

namespace quorl {

class AppTheme {
 public:
  static AppTheme light();
  static AppTheme dark();

  bool isDark() const { return _dark; }
  const ColorScheme& scheme() const { return _scheme; }
  const QColor& pageBackground() const { return _pageBackground; }
  const TerminalPalette& palette() const { return _palette; }

  // The theme a fraction t (0…1) of the way to `other`; from t ≥ 0.5 on it counts as `other`'s
  // brightness.
  AppTheme lerp(const AppTheme& other, double t) const;

  // The toolkit palette of the stock widgets.
  QPalette toolkitPalette() const;
  // The style sheet of the stock widgets: dense filled text fields with rounded corners and a
  // primary border when focused, rounded filled and outlined buttons, drop-downs, tooltips and
  // scroll bars whose thumb takes the primary colour while hovered.
  QString styleSheet() const;
  // Installs the style, the palette and the style sheet on the application.
  void apply(QApplication& app) const;

  // The monospace family list, ending in the generic "monospace".
  static QStringList monospaceFamilies();
  // A monospace font of that pixel size; its style hint makes it resolve to a fixed-pitch face
  // even when none of the named families is installed.
  static QFont monospaceFont(qreal pixelSize = 13);

  bool operator==(const AppTheme&) const = default;

 private:
  static AppTheme _base(bool dark, const ColorScheme& scheme, const QColor& pageBackground,
                        const TerminalPalette& palette);

  bool _dark = true;
  ColorScheme _scheme;
  QColor _pageBackground;
  TerminalPalette _palette;
};

}  // namespace quorl
