/*
 * Maps a field's role to a colour of the given theme, taken from its terminal palette or colour
 * scheme, or from a literal pair with a lighter shade for dark themes.
 */
#include "theme/field_role_color.h"

namespace quorl {

QColor roleColor(FieldRole role, const AppTheme& theme) {
  const TerminalPalette& p = theme.palette();
  const bool dark = theme.isDark();
  switch (role) {
    case FieldRole::delimiter:
    case FieldRole::version:
      return p.muted;
    case FieldRole::flag:
      return dark ? QColor(0xFF, 0x8A, 0xD8) : QColor(0xB4, 0x23, 0x7E);
    case FieldRole::id:
      return dark ? QColor(0x7B, 0x8D, 0xFF) : QColor(0x25, 0x40, 0xC8);
    case FieldRole::length:
      return p.warn;
    case FieldRole::command:
      return p.ok;
    case FieldRole::status:
      return dark ? QColor(0xC7, 0x9B, 0xFF) : QColor(0x6B, 0x33, 0xB8);
    case FieldRole::payload:
      return p.rx;
    case FieldRole::crc:
      return theme.scheme().onSurfaceVariant.isValid() ? theme.scheme().onSurfaceVariant : theme.scheme().onSurface;
    case FieldRole::junk:
      // Junk leaves the switch and gets the error colour, as would a role without a case.
      break;
  }
  return p.error;
}

}  // namespace quorl
