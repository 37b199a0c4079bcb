/*
 * Sets SO_REUSEADDR before the bind, so a restarted server gets its port despite connections left
 * in TIME_WAIT.
 */
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "socket.hpp"

namespace tarvelo {

outcome prepareListenSocket(std::uintptr_t nativeSocket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(nativeSocket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return error(std::strerror(errno));
  }
  return {};
}

}  // namespace tarvelo
