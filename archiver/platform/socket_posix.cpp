#include <sys/socket.h>

#include <boost/asio/ip/udp.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

#include "socket.hpp"

namespace tarvelo {

outcome prepareListenSocket(std::uintptr_t nativeSocket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(nativeSocket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return error(std::strerror(errno));
  }
  return {};
}

void prepareConnectionRecords(boost::asio::io_context& ioc) {
  // Opened and closed at once: only the records stay, for later sockets.
  std::vector<boost::asio::ip::udp::socket> prepared;
  prepared.reserve(512);
  for (int i = 0; i < 512; ++i) {
    prepared.emplace_back(ioc);
    boost::system::error_code ignored;
    prepared.back().open(boost::asio::ip::udp::v4(), ignored);
  }
}

}  // namespace tarvelo
