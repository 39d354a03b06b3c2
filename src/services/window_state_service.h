#pragma once
// The window's size rules and the bounds kept in the workspace document: which stored bounds
// are fit to open the window with.
#include <QRect>
#include <QSize>
#include <optional>

#include "models/json.h"

namespace quorl {

class WindowStateService {
 public:
  static constexpr QSize kDefaultSize{1440, 900};  // pixels, centred when nothing is stored
  static constexpr QSize kMinimumSize{1020, 620};  // pixels
  static constexpr int kMinStoredWidthPx = 400;
  static constexpr int kMinStoredHeightPx = 300;
  static constexpr double kMinCoordinatePx = -10000;
  static constexpr double kMaxCoordinatePx = 20000;
  static constexpr int kBoundsSaveDelayMs = 700;  // after the last move or resize

  // The bounds under "window" when it is an object with numeric x, y, width and height, the
  // size at least 400 × 300 and both corners' coordinates within -10000…20000; none otherwise.
  static std::optional<QRect> restoreWindowBounds(const Json& document);
};

}  // namespace quorl
