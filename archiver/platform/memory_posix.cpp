#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "memory.hpp"

namespace tarvelo {
namespace {

// Large pages are this size, and aligned to it.
constexpr std::size_t hugePage = 2u * 1024 * 1024;

// A mapping's length: whole pages of the system's size. Only what is
// touched becomes resident, so a body costs what it holds and no more.
std::size_t mappedLength(std::size_t size) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

void* allocateLarge(std::size_t size) {
  const std::size_t length = mappedLength(size);
  // A large page more than needed, so that a start aligned to one lies
  // inside; the parts before and after the mapping go back at once.
  void* raw = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + hugePage - 1) & ~(std::uintptr_t{hugePage} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + length;
  const std::uintptr_t end = start + length + hugePage;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  // The whole large pages take the advice; a partial last one would be
  // resident whole once touched, so it stays in small pages.
  void* data = reinterpret_cast<void*>(aligned);
  if (const std::size_t whole = length & ~(hugePage - 1); whole > 0) ::madvise(data, whole, MADV_HUGEPAGE);
  return data;
}

void freeLarge(void* data, std::size_t size) noexcept { ::munmap(data, mappedLength(size)); }

void keepFreedMemory() {
  // The index of a long history and the smaller buffers of a request come
  // from the heap rather than a mapping of their own, and freed ones stay
  // for the next request; glibc's own thresholds would otherwise trim them
  // away as soon as a few are free. Bodies have mappings of their own.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  // One heap for every thread: malloc_trim gives back the free top of the
  // main heap alone, so what the worker freed in an arena of its own would
  // stay with the program after the quiet spell.
  ::mallopt(M_ARENA_MAX, 1);
}

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace tarvelo
