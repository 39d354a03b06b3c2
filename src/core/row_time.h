#pragma once
// The wall-clock time of received and sent bytes and of the rows made from them: microseconds,
// held as UTC and shown in local time.
#include <chrono>

namespace quorl {

using RowTime = std::chrono::sys_time<std::chrono::microseconds>;

// The system clock now, to the microsecond.
inline RowTime rowTimeNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace quorl
