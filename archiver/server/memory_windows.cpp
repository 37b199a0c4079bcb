#include "memory.hpp"

namespace tarvelo {

// Large pages on Windows need a privilege that a per-user program lacks.
void adviseLargePages(void*, std::size_t) {}

}  // namespace tarvelo
