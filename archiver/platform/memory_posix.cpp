#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include "memory.hpp"

namespace tarvelo {
namespace {

// Large pages are this size, and aligned to it; a mapping is made of whole
// ones, so that all of it can take the advice.
constexpr std::size_t hugePage = 2u * 1024 * 1024;

std::size_t wholePages(std::size_t size) { return (size + hugePage - 1) & ~(hugePage - 1); }

}  // namespace

void* allocateLarge(std::size_t size) {
  const std::size_t length = wholePages(size);
  // One page more than needed, so that an aligned start lies inside; the
  // parts before and after it go back at once.
  void* raw = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + hugePage - 1) & ~(std::uintptr_t{hugePage} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + length;
  const std::uintptr_t end = start + length + hugePage;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  void* data = reinterpret_cast<void*>(aligned);
  ::madvise(data, length, MADV_HUGEPAGE);
  return data;
}

void freeLarge(void* data, std::size_t size) noexcept { ::munmap(data, wholePages(size)); }

void keepFreedMemory() {
  // The index of a long history and the smaller buffers of a request come
  // from the heap rather than a mapping of their own, and freed ones stay
  // for the next request; glibc's own thresholds would otherwise trim them
  // away as soon as a few are free. Bodies have mappings of their own.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace tarvelo
