/*
 * Claims the listening address with SO_EXCLUSIVEADDRUSE before the bind, so no other socket can
 * bind the same port, even with SO_REUSEADDR.
 */
#include <winsock2.h>

#include "socket.hpp"
#include "win32_windows.hpp"

namespace tarvelo {

status prepareListenSocket(std::uintptr_t nativeSocket) {
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(nativeSocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return win32::fromCode(static_cast<DWORD>(::WSAGetLastError()));
  }
  return {};
}

void prepareConnectionRecords(boost::asio::io_context&) {}

}  // namespace tarvelo
