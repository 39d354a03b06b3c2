#pragma once
// The colour of each field role of a decoded DAV frame, the same in the output, the protocol
// legend and the frame builder's preview.
#include <QColor>

#include "protocol/protocol_lens.h"
#include "theme/app_theme.h"

namespace quorl {

QColor roleColor(FieldRole role, const AppTheme& theme);

}  // namespace quorl
