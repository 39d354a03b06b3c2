/*
 * Derives a full set of colour roles from one seed colour, and blends two such sets. fromSeed
 * sends the seed through tone once for each derived role, changing lightness, saturation and at
 * times hue, while pure whites and the error pair are fixed literals. lerp works on the stored
 * colours and not on a seed, so roles overridden after fromSeed are blended as they stand.
 */
#include "theme/color_scheme.h"

#include "theme/terminal_palette.h"

namespace quorl {
namespace {

// The seed's hue at a given lightness (0…1), its saturation scaled by `chroma`.
QColor tone(const QColor& seed, double lightness, double chroma = 1.0, int hueShiftDeg = 0) {
  // An achromatic seed reports hue -1, which the clamp turns into 0; its saturation is 0, so every
  // tone of it is a plain grey. Adding 360 before the modulo keeps a negative shift down to -360
  // in range. Hue 330 shifted by 60 gives 750 % 360 = 30.
  const QColor hsl = seed.toHsl();
  const int hue = (std::max(hsl.hslHue(), 0) + hueShiftDeg + 360) % 360;
  return QColor::fromHslF(hue / 360.0f, float(hsl.hslSaturationF() * chroma), float(lightness)).toRgb();
}

}  // namespace

ColorScheme ColorScheme::fromSeed(const QColor& seed, bool dark) {
  ColorScheme s;
  // Each branch must set every role, since one left out stays an invalid QColor. The container
  // steps run in opposite directions: from white down to 0.91 in the light scheme, from 0.04 up to
  // 0.22 in the dark one.
  if (!dark) {
    s.primary = tone(seed, 0.38);
    s.onPrimary = QColor(0xFFFFFF);
    s.primaryContainer = tone(seed, 0.90);
    s.onPrimaryContainer = tone(seed, 0.12);
    s.secondary = tone(seed, 0.40, 0.25);
    s.onSecondary = QColor(0xFFFFFF);
    s.tertiary = tone(seed, 0.40, 0.5, 60);
    s.surface = tone(seed, 0.985, 0.4);
    s.onSurface = tone(seed, 0.11, 0.2);
    s.onSurfaceVariant = tone(seed, 0.30, 0.15);
    s.surfaceContainerLowest = QColor(0xFFFFFF);
    s.surfaceContainerLow = tone(seed, 0.965, 0.35);
    s.surfaceContainer = tone(seed, 0.95, 0.3);
    s.surfaceContainerHigh = tone(seed, 0.93, 0.3);
    s.surfaceContainerHighest = tone(seed, 0.91, 0.3);
    s.outline = tone(seed, 0.50, 0.12);
    s.outlineVariant = tone(seed, 0.80, 0.15);
    // The error pair ignores the seed, so it stays red whatever hue the theme has.
    s.error = QColor(0xBA1A1A);
    s.onError = QColor(0xFFFFFF);
  } else {
    s.primary = tone(seed, 0.80);
    s.onPrimary = tone(seed, 0.20);
    s.primaryContainer = tone(seed, 0.30);
    s.onPrimaryContainer = tone(seed, 0.90);
    s.secondary = tone(seed, 0.80, 0.25);
    s.onSecondary = tone(seed, 0.20, 0.25);
    s.tertiary = tone(seed, 0.80, 0.5, 60);
    s.surface = tone(seed, 0.07, 0.3);
    s.onSurface = tone(seed, 0.90, 0.2);
    s.onSurfaceVariant = tone(seed, 0.80, 0.15);
    s.surfaceContainerLowest = tone(seed, 0.04, 0.3);
    s.surfaceContainerLow = tone(seed, 0.10, 0.3);
    s.surfaceContainer = tone(seed, 0.12, 0.3);
    s.surfaceContainerHigh = tone(seed, 0.17, 0.3);
    s.surfaceContainerHighest = tone(seed, 0.22, 0.3);
    s.outline = tone(seed, 0.60, 0.12);
    s.outlineVariant = tone(seed, 0.30, 0.15);
    s.error = QColor(0xFFB4AB);
    s.onError = QColor(0x690005);
  }
  return s;
}

ColorScheme ColorScheme::lerp(const ColorScheme& o, double t) const {
  ColorScheme s;
  // Roles are blended one by one, so a role added to the struct needs a line here too.
  s.primary = lerpColor(primary, o.primary, t);
  s.onPrimary = lerpColor(onPrimary, o.onPrimary, t);
  s.primaryContainer = lerpColor(primaryContainer, o.primaryContainer, t);
  s.onPrimaryContainer = lerpColor(onPrimaryContainer, o.onPrimaryContainer, t);
  s.secondary = lerpColor(secondary, o.secondary, t);
  s.onSecondary = lerpColor(onSecondary, o.onSecondary, t);
  s.tertiary = lerpColor(tertiary, o.tertiary, t);
  s.surface = lerpColor(surface, o.surface, t);
  s.onSurface = lerpColor(onSurface, o.onSurface, t);
  s.onSurfaceVariant = lerpColor(onSurfaceVariant, o.onSurfaceVariant, t);
  s.surfaceContainerLowest = lerpColor(surfaceContainerLowest, o.surfaceContainerLowest, t);
  s.surfaceContainerLow = lerpColor(surfaceContainerLow, o.surfaceContainerLow, t);
  s.surfaceContainer = lerpColor(surfaceContainer, o.surfaceContainer, t);
  s.surfaceContainerHigh = lerpColor(surfaceContainerHigh, o.surfaceContainerHigh, t);
  s.surfaceContainerHighest = lerpColor(surfaceContainerHighest, o.surfaceContainerHighest, t);
  s.outline = lerpColor(outline, o.outline, t);
  s.outlineVariant = lerpColor(outlineVariant, o.outlineVariant, t);
  s.error = lerpColor(error, o.error, t);
  s.onError = lerpColor(onError, o.onError, t);
  return s;
}

}  // namespace quorl
