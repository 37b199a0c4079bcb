/*
 * Fills a string with bytes from the system's preferred random generator; a failure becomes an
 * error that carries the status in hexadecimal.
 */
#include <windows.h>
// windows.h must come first.
#include <bcrypt.h>

#include <cstdio>

#include "random.hpp"

namespace tarvelo {

result<std::string> randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // The algorithm handle may be null only together with the system-preferred flag.
  const NTSTATUS code = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                          static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (code < 0) {
    char text[96];
    std::snprintf(text, sizeof text, "O gerador de números aleatórios do Windows falhou (0x%08lX).",
                  static_cast<unsigned long>(code));
    return error(text);
  }
  return bytes;
}

}  // namespace tarvelo
