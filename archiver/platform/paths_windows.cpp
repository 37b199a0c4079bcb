// The native path rules of this platform are the windows ones.
#include "paths.hpp"

namespace tarvelo::paths::native {

bool windowsRules() { return true; }
bool isSeparator(char c) { return windows::isSeparator(c); }
bool isAbsolute(std::string_view path) { return windows::isAbsolute(path); }
std::string clean(std::string_view path) { return windows::clean(path); }
std::string join(std::initializer_list<std::string_view> elements) { return windows::join(elements); }
std::string base(std::string_view path) { return windows::base(path); }
std::string dir(std::string_view path) { return windows::dir(path); }

}  // namespace tarvelo::paths::native
