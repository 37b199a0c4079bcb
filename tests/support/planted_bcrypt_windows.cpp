// A bcrypt.dll planted beside the companion. Loaded, it leaves its marker,
// and its BCryptGenRandom reports success with all bytes zero: a token made
// from it is all "A".
#include "planted_marker_windows.hpp"

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) leaveMarkerBeside(self);
  return TRUE;
}

extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, unsigned char* buffer, ULONG size, ULONG) {
  for (ULONG i = 0; i < size; ++i) buffer[i] = 0;
  return 0;
}
