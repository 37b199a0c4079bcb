/*
 * Fills a string with random bytes from the kernel, going on after short reads until all are
 * there.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "random.hpp"

namespace tarvelo {

result<std::string> randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (n < 0) {
      // A signal came before any byte was delivered.
      if (errno == EINTR) continue;
      return error(std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace tarvelo
