#pragma once
// The program's icon (the drawing in data/icons, at every rendered size), from the resources
// linked into the window's library.
#include <QIcon>

namespace quorl {

QIcon appIcon();

}  // namespace quorl
