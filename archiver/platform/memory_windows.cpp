#include <windows.h>

#include <cstdint>

#include "memory.hpp"

namespace tarvelo {

// Large pages on Windows need a privilege that a per-user program lacks.
void adviseLargePages(void*, std::size_t) {}

void releasePages(void* data, std::size_t size) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const std::uintptr_t page = info.dwPageSize;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start & ~(page - 1)) + page;
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end <= first) return;
  void* range = reinterpret_cast<void*>(first);
  // The contents are of no more interest; unlocking pages that were never
  // locked takes them out of the working set at once.
  ::VirtualAlloc(range, end - first, MEM_RESET, PAGE_READWRITE);
  ::VirtualUnlock(range, end - first);
}

void returnFreeMemory() {
  ::HeapCompact(::GetProcessHeap(), 0);
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace tarvelo
