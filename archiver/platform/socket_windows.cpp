#include <winsock2.h>
// winsock2.h first.
#include <mswsock.h>

#include "socket.hpp"
#include "win32_windows.hpp"

namespace {

// A function of mswsock.dll, from the system folder alone: it is no
// KnownDLL, and the program may run from Downloads.
template <class F>
F mswsockFunction(const char* name) {
  return tarvelo::win32::systemFunction<F>(L"mswsock.dll", name);
}

}  // namespace

// Asio's accepts call these two by name. Defined here, they take the place of
// mswsock's import library, so the program imports nothing from it.
extern "C" BOOL WINAPI AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, PVOID output, DWORD receiveLength,
                                DWORD localLength, DWORD remoteLength, LPDWORD received, LPOVERLAPPED overlapped) {
  static const auto accept = mswsockFunction<decltype(&AcceptEx)>("AcceptEx");
  if (accept == nullptr) {
    ::WSASetLastError(WSAEOPNOTSUPP);
    return FALSE;
  }
  return accept(listenSocket, acceptSocket, output, receiveLength, localLength, remoteLength, received, overlapped);
}

extern "C" VOID WINAPI GetAcceptExSockaddrs(PVOID output, DWORD receiveLength, DWORD localLength, DWORD remoteLength,
                                            sockaddr** local, LPINT localSize, sockaddr** remote, LPINT remoteSize) {
  static const auto addresses = mswsockFunction<decltype(&GetAcceptExSockaddrs)>("GetAcceptExSockaddrs");
  // Only a successful AcceptEx, which loaded the same DLL, leads here.
  if (addresses == nullptr) {
    *localSize = 0;
    *remoteSize = 0;
    return;
  }
  addresses(output, receiveLength, localLength, remoteLength, local, localSize, remote, remoteSize);
}

namespace tarvelo {

outcome prepareListenSocket(std::uintptr_t nativeSocket) {
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(nativeSocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return win32::fromCode(static_cast<DWORD>(::WSAGetLastError()));
  }
  return {};
}

}  // namespace tarvelo
