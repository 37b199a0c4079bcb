#include <windows.h>

#include "memory.hpp"

namespace tarvelo {

void returnFreeMemory() {
  ::HeapCompact(::GetProcessHeap(), 0);
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace tarvelo
