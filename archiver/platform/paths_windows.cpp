// The native path rules of this platform are the windows ones.
#include "paths.hpp"
#include "win32_windows.hpp"

namespace tarvelo::paths::native {

bool windowsRules() { return true; }
bool isSeparator(char c) { return windows::isSeparator(c); }
bool isAbsolute(std::string_view path) { return windows::isAbsolute(path); }
std::string clean(std::string_view path) { return windows::clean(path); }
std::string join(std::initializer_list<std::string_view> elements) { return windows::join(elements); }
std::string base(std::string_view path) { return windows::base(path); }
std::string dir(std::string_view path) { return windows::dir(path); }

std::string plainForm(std::string_view path) {
  std::string current = windows::clean(path);
  if (!windows::isAbsolute(current) || current.find('\0') != std::string::npos || current.rfind("\\\\?\\", 0) == 0 ||
      current.rfind("\\\\.\\", 0) == 0) {
    return current;
  }
  // One pass takes one trailing dot from an inner element ("Cia..\x"
  // becomes "Cia.\x"), and the system applies a pass to every plain path
  // it is given: only a path that a pass leaves alone names the same entry
  // when it is used again. Each pass that changes the path shortens it.
  for (;;) {
    const std::wstring full = win32::fullPathName(win32::widen(current));
    if (full.empty()) return current;
    std::string next = windows::clean(win32::narrow(full));
    if (next == current || next.size() >= current.size()) return current;
    current = std::move(next);
  }
}

}  // namespace tarvelo::paths::native
