/*
 * Converts the wide arguments to UTF-8 for recordStart and exits with its result.
 */
#include <windows.h>

#include "standin.hpp"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    // Given -1, the count includes the terminating null, hence n - 1.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), n, nullptr, nullptr);
    arguments.push_back(text);
  }
  return tarvelo::test::recordStart(arguments);
}
