#pragma once
// What differs between platforms about the server's sockets.

#include <cstdint>

#include "error.hpp"

namespace tarvelo {

// Prepares a listening socket before it is bound. On Windows the address is
// taken for exclusive use, so no other process can bind the port while we
// hold it (SO_REUSEADDR would let one steal it, and is never set). On POSIX
// SO_REUSEADDR only lets a restart bind while old connections linger.
outcome prepareListenSocket(std::uintptr_t nativeSocket);

}  // namespace tarvelo
