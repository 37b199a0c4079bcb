#pragma once
// Advice to the operating system about large buffers.

#include <cstddef>

namespace tarvelo {

// Asks that the untouched memory at `data` be mapped in large pages when it
// is first used, so a 30 MiB body costs a few page faults instead of
// thousands. Harmless where the platform has no such advice.
void adviseLargePages(void* data, std::size_t size);

}  // namespace tarvelo
