// The Windows entry point: a GUI-subsystem program with a wide entry point,
// so it has no console and receives its arguments as UTF-16. The program's
// modes are wired in here as they land.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
