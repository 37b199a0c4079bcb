#pragma once
// Memory that the program no longer uses, given back.

namespace tarvelo {

// Returns the allocator's free memory to the system. The server calls it
// after a request with a large body: the allocator would otherwise keep the
// tens of megabytes of the last archive for good.
void returnFreeMemory();

}  // namespace tarvelo
