#pragma once
// The colour of each field role of a decoded DAV frame: the protocol view, its legend and the
// frame builder's preview colour the same field the same way.
#include <QColor>

#include "protocol/protocol_lens.h"

namespace quorl {

class AppTheme;
struct ColorScheme;
struct TerminalPalette;

// `dark` picks the dark or the light tone of the roles that have fixed colours.
QColor roleColor(FieldRole role, const TerminalPalette& palette, const ColorScheme& scheme, bool dark);
QColor roleColor(FieldRole role, const AppTheme& theme);

}  // namespace quorl
