// A bcrypt.dll planted beside the companion. Loaded, it leaves
// "<its own path>.ran" beside itself, and its BCryptGenRandom reports
// success with all bytes zero: a token made from it is all "A".
#include <windows.h>

namespace {

void leaveMarker(HMODULE self) {
  wchar_t path[MAX_PATH + 8] = {};
  const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  ::lstrcatW(path, L".ran");
  HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) leaveMarker(self);
  return TRUE;
}

extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, unsigned char* buffer, ULONG size, ULONG) {
  for (ULONG i = 0; i < size; ++i) buffer[i] = 0;
  return 0;
}
