#include <malloc.h>

#include "memory.hpp"

namespace tarvelo {

void returnFreeMemory() { ::malloc_trim(0); }

}  // namespace tarvelo
