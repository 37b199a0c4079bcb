#pragma once
// How the program's memory goes back to the system. Requests in a row reuse
// the memory of the one before: fresh memory costs a page fault per page,
// which on a small machine is a hundred milliseconds for a 20 MiB archive.

#include <cstddef>

namespace tarvelo {

// Keeps the allocator from giving freed memory back to the system by
// itself; returnFreeMemory() gives it back. Call once, before serving.
void keepFreedMemory();

// Returns the allocator's free memory to the system, after a quiet spell.
void returnFreeMemory();

// Asks that the untouched memory at `data` be mapped in large pages when it
// is first used, so that the first large body after a start pays a few
// page faults rather than thousands. Harmless where the platform has none.
void adviseLargePages(void* data, std::size_t size);

}  // namespace tarvelo
