#pragma once
// Advice to the operating system about large buffers.

#include <cstddef>

namespace tarvelo {

// Asks that the untouched memory at `data` be mapped in large pages when it
// is first used, so a 30 MiB body costs a few page faults instead of
// thousands. Harmless where the platform has no such advice.
void adviseLargePages(void* data, std::size_t size);

// Gives the physical memory behind the whole pages of [data, data + size)
// back to the system, except the page that holds `data` itself; the range
// stays reserved and usable, its contents undefined.
void releasePages(void* data, std::size_t size);

// Returns the allocator's free memory to the system, after a burst of work.
void returnFreeMemory();

}  // namespace tarvelo
