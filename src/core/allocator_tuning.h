// Process-wide memory allocator settings for a program that streams.
#pragma once

namespace quorl {

// Under a flood, every received chunk is allocated, fed to the output and freed within a tick or
// so, over and over at the same sizes. By default the C library hands the top of its heap back to
// the system as soon as more than 128 KiB of it is free, and the next chunks fault the same pages
// in again; that alone halves what a session absorbs. Keeps up to 32 MiB of freed heap for reuse
// instead (and grows the heap 4 MiB at a time). Memory stays bounded: the freed space is reused,
// not added to. Called once at start-up, before any thread is started.
void tuneAllocatorForStreaming();

}  // namespace quorl
