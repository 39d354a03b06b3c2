#pragma once
// The named colour roles of a theme (primary, surfaces, text on them, outlines), derived from a
// seed colour by tone; a theme may override any role afterwards.
#include <QColor>

namespace quorl {

struct ColorScheme {
  QColor primary;
  QColor onPrimary;
  QColor primaryContainer;
  QColor onPrimaryContainer;
  QColor secondary;
  QColor onSecondary;
  QColor tertiary;
  QColor surface;
  QColor onSurface;         // text on surfaces
  QColor onSurfaceVariant;  // secondary text
  QColor surfaceContainerLowest;
  QColor surfaceContainerLow;
  QColor surfaceContainer;
  QColor surfaceContainerHigh;
  QColor surfaceContainerHighest;
  QColor outline;
  QColor outlineVariant;
  QColor error;
  QColor onError;

  // Every role taken from the hue of `seed` at the tone the role has in a light or dark scheme.
  static ColorScheme fromSeed(const QColor& seed, bool dark);

  ColorScheme lerp(const ColorScheme& other, double t) const;

  bool operator==(const ColorScheme&) const = default;
};

}  // namespace quorl
