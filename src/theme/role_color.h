#pragma once
// The colour of each field role of a decoded DAV frame, shared by the output, the protocol
// legend and the frame builder's preview.
#include <QColor>

#include "protocol/protocol_lens.h"
#include "theme/app_theme.h"

namespace quorl {

// delimiter and version muted, flag pink, id blue, length warn, command ok, status violet,
// payload rx, crc the secondary text colour, junk error; pink, blue and violet by brightness.
QColor roleColor(FieldRole role, const AppTheme& theme);

}  // namespace quorl
