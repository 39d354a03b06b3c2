/*
 * Holds the two built-in colour sets and blends any two sets field by field through `lerpColor`.
 */
#include "theme/terminal_palette.h"

#include <algorithm>

namespace quorl {

QColor lerpColor(const QColor& a, const QColor& b, double t) {
  // Without the clamp, a t of 1.5 would run past b and could leave the 0…1 channel range.
  t = std::clamp(t, 0.0, 1.0);
  auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
  // Converted first, so a colour stored as HSV, for instance, is blended by its red, green and
  // blue as well.
  const QColor ra = a.toRgb();
  const QColor rb = b.toRgb();
  return QColor::fromRgbF(mix(ra.redF(), rb.redF()), mix(ra.greenF(), rb.greenF()),
                          mix(ra.blueF(), rb.blueF()), mix(ra.alphaF(), rb.alphaF()));
}

TerminalPalette TerminalPalette::dark() {
  // Filled by position: the values must keep the order in which the struct declares its fields,
  // here and in `light` and `lerp`, because a swap of two colours would still compile.
  return {QColor(0x04091A), QColor(0x0A1636), QColor(0x9FE8FF), QColor(0xFFC46B), QColor(0x5A6E9E),
          QColor(0x8E9BC9), QColor(0x4BE3A2), QColor(0xFFC46B), QColor(0xFF7B8A), QColor(0x7B8DFF)};
}

TerminalPalette TerminalPalette::light() {
  return {QColor(0xFAFBFF), QColor(0xEEF2FC), QColor(0x10365C), QColor(0x9A5200), QColor(0x7C89A6),
          QColor(0x4A5878), QColor(0x0E8A5F), QColor(0xB06A00), QColor(0xC5283D), QColor(0x3D5AFE)};
}

TerminalPalette TerminalPalette::lerp(const TerminalPalette& other, double t) const {
  return {lerpColor(background, other.background, t), lerpColor(panel, other.panel, t),
          lerpColor(rx, other.rx, t),                 lerpColor(tx, other.tx, t),
          lerpColor(muted, other.muted, t),           lerpColor(notice, other.notice, t),
          lerpColor(ok, other.ok, t),                 lerpColor(warn, other.warn, t),
          lerpColor(error, other.error, t),           lerpColor(accent, other.accent, t)};
}

QColor TerminalPalette::stateColor(LinkState state) const {
  switch (state) {
    case LinkState::connected:
      return ok;
    case LinkState::connecting:
    case LinkState::listening:
    case LinkState::reconnecting:
      return warn;
    case LinkState::error:
      return error;
    // Idle leaves the switch and shares the muted fallback with any state that has no case.
    case LinkState::idle:
      break;
  }
  return muted;
}

}  // namespace quorl
