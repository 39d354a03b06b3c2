/*
 * Reads the window rectangle from the "window" object of a workspace document. It is returned only
 * when all four numbers are present and finite, the size reaches its minimum and the position lies
 * in range; otherwise the whole rectangle is dropped.
 */
#include "services/window_state_service.h"

#include <cmath>

namespace quorl {

std::optional<QRect> WindowStateService::restoreWindowBounds(const Json& document) {
  if (!document.is_object() || !document.contains("window")) return std::nullopt;
  const Json& window = document["window"];
  if (!window.is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<double> {
    if (!window.contains(key) || !window[key].is_number()) return std::nullopt;
    const double value = window[key].get<double>();
    // NaN has to be stopped here: comparisons with it are false, so it would pass the limits
    // below.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  };
  const auto width = number("width");
  const auto height = number("height");
  if (!width || !height || *width < kMinStoredWidthPx || *height < kMinStoredHeightPx) return std::nullopt;
  const auto x = number("x");
  const auto y = number("y");
  if (!x || !y) return std::nullopt;
  for (double coordinate : {*x, *y}) {
    if (coordinate < kMinCoordinatePx || coordinate > kMaxCoordinatePx) return std::nullopt;
  }
  // Halves round away from zero: an x of -10.5 becomes -11.
  return QRect(int(std::lround(*x)), int(std::lround(*y)), int(std::lround(*width)), int(std::lround(*height)));
}

}  // namespace quorl
