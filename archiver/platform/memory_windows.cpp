#include <windows.h>

#include "memory.hpp"

namespace tarvelo {

// The Windows heap keeps freed memory committed for reuse by itself.
void keepFreedMemory() {}

void returnFreeMemory() {
  ::HeapCompact(::GetProcessHeap(), 0);
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

// Large pages on Windows need a privilege that a per-user program lacks.
void adviseLargePages(void*, std::size_t) {}

}  // namespace tarvelo
