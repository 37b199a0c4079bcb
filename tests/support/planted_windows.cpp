// A program planted beside the companion, named like a system program
// (reg.exe, powershell.exe, ...). Nothing should ever run it: when it runs,
// it leaves its marker and fails.
#include "planted_marker_windows.hpp"

int wmain() {
  leaveMarkerBeside(nullptr);
  return 3;
}
