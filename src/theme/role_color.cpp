/*
 * Turns a field role into a colour: flag, id and status have fixed tones picked by `dark`, crc
 * takes a scheme colour, and the others borrow from the terminal palette. The theme overload only
 * unpacks its theme into the other one.
 */
#include "theme/role_color.h"

#include "theme/app_theme.h"

namespace quorl {

QColor roleColor(FieldRole role, const TerminalPalette& palette, const ColorScheme& scheme, bool dark) {
  switch (role) {
    case FieldRole::delimiter:
    case FieldRole::version: return palette.muted;
    case FieldRole::flag: return QColor::fromRgba(dark ? 0xFFFF8AD8 : 0xFFB4237E);
    case FieldRole::id: return QColor::fromRgba(dark ? 0xFF7B8DFF : 0xFF2540C8);
    case FieldRole::length: return palette.warn;
    case FieldRole::command: return palette.ok;
    case FieldRole::status: return QColor::fromRgba(dark ? 0xFFC79BFF : 0xFF6B33B8);
    case FieldRole::payload: return palette.rx;
    case FieldRole::crc: return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    case FieldRole::junk: return palette.error;
  }
  // Reached by a role with no case above, which then looks like junk.
  return palette.error;
}

QColor roleColor(FieldRole role, const AppTheme& theme) {
  return roleColor(role, theme.palette(), theme.scheme(), theme.isDark());
}

}  // namespace quorl
