// Loads every DLL that the program loads by name at run time, through the
// program's own win32::systemFunction, but without the entry point's
// SetDefaultDllDirectories: run from a folder that holds planted copies of
// those DLLs, it shows that the load's own search flag keeps them out.
// Exits 0 when each function came from its DLL in the system folder, and
// otherwise with the number of DLLs that did not.
#include <windows.h>

#include <string>

#include "win32_windows.hpp"

int wmain() {
  // The names of every systemFunction call in archiver/platform.
  const struct {
    const wchar_t* library;
    const char* function;
  } loads[] = {
      {L"bcrypt.dll", "BCryptGenRandom"},
      {L"mswsock.dll", "AcceptEx"},
      {L"user32.dll", "MessageBoxW"},
      {L"shell32.dll", "SHGetFolderPathW"},
  };
  const std::wstring system = tarvelo::win32::widen(tarvelo::win32::systemFolder());
  int wrong = 0;
  for (const auto& load : loads) {
    const FARPROC found = tarvelo::win32::systemFunction<FARPROC>(load.library, load.function);
    HMODULE module = ::GetModuleHandleW(load.library);
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = module == nullptr ? 0 : ::GetModuleFileNameW(module, path, MAX_PATH);
    const std::wstring from(path, n);
    const bool inSystem = from.size() > system.size() && ::CompareStringOrdinal(from.c_str(), static_cast<int>(system.size()),
                                                                               system.c_str(), static_cast<int>(system.size()),
                                                                               TRUE) == CSTR_EQUAL;
    if (found == nullptr || !inSystem) ++wrong;
  }
  return wrong;
}
