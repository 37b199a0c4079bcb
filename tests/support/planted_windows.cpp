// A program planted beside the companion, named like a system program
// (reg.exe, powershell.exe, ...). Nothing should ever run it: when it runs,
// it leaves "<its own path>.ran" beside itself and fails.
#include <windows.h>

int wmain() {
  wchar_t self[MAX_PATH + 8] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 3;
  ::lstrcatW(self, L".ran");
  HANDLE marker = ::CreateFileW(self, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
  return 3;
}
