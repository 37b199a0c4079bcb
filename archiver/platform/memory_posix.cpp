#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "memory.hpp"

namespace tarvelo {

void adviseLargePages(void* data, std::size_t size) {
  // Only whole huge pages inside the buffer can take the advice.
  constexpr std::uintptr_t hugePage = 2u * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t end = (start + size) & ~(hugePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void releasePages(void* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start & ~(page - 1)) + page;
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace tarvelo
