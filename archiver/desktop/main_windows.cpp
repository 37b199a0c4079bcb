// The Windows entry point: a GUI-subsystem program with a wide entry point,
// so it has no console and receives its arguments as UTF-16. It runs the
// mode of the first argument and shows any error that ends it in a message
// box. The exit code is 0 in every case. It imports KnownDLLs only, which
// Windows always loads from the system folder.
#include <windows.h>
// windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

#include "modes.hpp"
#include "system.hpp"
#include "win32_windows.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The program is usually started from Downloads: every DLL loaded after
  // this comes from the system folder, never from beside the program.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; argv != nullptr && i < count; ++i) arguments.push_back(tarvelo::win32::narrow(argv[i]));
  if (argv != nullptr) ::LocalFree(argv);
  if (auto ran = tarvelo::desktop::run(arguments); !ran) tarvelo::notify(ran.error().message());
  return 0;
}
