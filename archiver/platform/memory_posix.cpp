#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include "memory.hpp"

namespace tarvelo {

void keepFreedMemory() {
  // Every body (30 MiB at most) comes from the heap rather than a mapping of
  // its own, and a freed one stays for the next; glibc's own thresholds
  // would otherwise trim it away as soon as a few such buffers are free.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

void returnFreeMemory() { ::malloc_trim(0); }

void adviseLargePages(void* data, std::size_t size) {
  // Only whole huge pages inside the buffer can take the advice.
  constexpr std::uintptr_t hugePage = 2u * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t end = (start + size) & ~(hugePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace tarvelo
