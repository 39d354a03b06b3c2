/*
 * Sets two process-wide glibc malloc parameters; setting either also stops glibc adjusting its
 * mmap threshold.
 */
#include "core/allocator_tuning.h"

#include <malloc.h>

namespace quorl {

void tuneAllocatorForStreaming() {
  constexpr int kTrimThresholdBytes = 32 * 1024 * 1024;
  constexpr int kTopPadBytes = 4 * 1024 * 1024;
  mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
  mallopt(M_TOP_PAD, kTopPadBytes);
}

}  // namespace quorl
