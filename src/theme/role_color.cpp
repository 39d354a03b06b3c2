#include "theme/role_color.h"

namespace quorl {

QColor roleColor(FieldRole role, const AppTheme& theme) {
  const TerminalPalette& palette = theme.palette();
  const bool dark = theme.isDark();
  switch (role) {
    case FieldRole::delimiter:
    case FieldRole::version:
      return palette.muted;
    case FieldRole::flag:
      return QColor(dark ? 0xFF8AD8 : 0xB4237E);
    case FieldRole::id:
      return QColor(dark ? 0x7B8DFF : 0x2540C8);
    case FieldRole::length:
      return palette.warn;
    case FieldRole::command:
      return palette.ok;
    case FieldRole::status:
      return QColor(dark ? 0xC79BFF : 0x6B33B8);
    case FieldRole::payload:
      return palette.rx;
    case FieldRole::crc: {
      const ColorScheme& scheme = theme.scheme();
      return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    }
    case FieldRole::junk:
      return palette.error;
  }
  return palette.muted;
}

}  // namespace quorl
