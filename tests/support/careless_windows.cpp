// A program as careless as a Windows program can be: it imports bcrypt.dll
// and starts powershell.exe by its bare name. Run from a folder holding
// planted copies of both, it runs them; the planting test uses it to show
// that its environment searches as Windows does.
#include <windows.h>
// windows.h first.
#include <bcrypt.h>

int wmain() {
  unsigned char byte = 0;
  ::BCryptGenRandom(nullptr, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  wchar_t line[] = L"powershell.exe -NoProfile";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 1;
  ::WaitForSingleObject(info.hProcess, 10000);
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  return 0;
}
