#include <windows.h>

#include <new>

#include "memory.hpp"

namespace tarvelo {

// Bodies keep to what the Windows heap does, which serves a block past its
// virtual-allocation threshold as an allocation of its own and gives it
// back when freed.
void* allocateLarge(std::size_t size) { return ::operator new(size, std::nothrow); }

void freeLarge(void* data, std::size_t) noexcept { ::operator delete(data); }

// The Windows heap keeps freed memory committed for reuse by itself.
void keepFreedMemory() {}

void returnFreeMemory() {
  ::HeapCompact(::GetProcessHeap(), 0);
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace tarvelo
