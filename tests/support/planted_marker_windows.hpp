#pragma once
// What a planted file does when it runs: it leaves "<its own path>.ran"
// beside itself, so a test sees that it ran.
#include <windows.h>

inline void leaveMarkerBeside(HMODULE self) {
  wchar_t path[MAX_PATH + 8] = {};
  const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  ::lstrcatW(path, L".ran");
  HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
}
