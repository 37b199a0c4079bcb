#include <windows.h>

#include <cstdio>

#include "random.hpp"
#include "win32_windows.hpp"

namespace tarvelo {
namespace {

// BCryptGenRandom, from the system folder alone. bcrypt.dll is no KnownDLL:
// imported, it would be looked for first beside the program, which may be
// Downloads, and a planted copy there would choose the link token.
using genRandom = LONG(WINAPI*)(void*, unsigned char*, ULONG, ULONG);

}  // namespace

result<std::string> randomBytes(std::size_t count) {
  static const genRandom generate = win32::systemFunction<genRandom>(L"bcrypt.dll", "BCryptGenRandom");
  constexpr ULONG systemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
  if (generate == nullptr) return error("O gerador de números aleatórios do Windows não está disponível.");
  std::string bytes(count, '\0');
  const LONG code =
      generate(nullptr, reinterpret_cast<unsigned char*>(bytes.data()), static_cast<ULONG>(count), systemPreferredRng);
  // Only STATUS_SUCCESS says the bytes are random: any other code, a warning
  // included, leaves them unused.
  if (code != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "O gerador de números aleatórios do Windows falhou (0x%08lX).",
                  static_cast<unsigned long>(code));
    return error(text);
  }
  return bytes;
}

}  // namespace tarvelo
