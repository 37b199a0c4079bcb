// The native path rules of this platform are the posix ones.
#include "paths.hpp"

namespace tarvelo::paths::native {

bool windowsRules() { return false; }
bool isSeparator(char c) { return posix::isSeparator(c); }
bool isAbsolute(std::string_view path) { return posix::isAbsolute(path); }
std::string clean(std::string_view path) { return posix::clean(path); }
std::string join(std::initializer_list<std::string_view> elements) { return posix::join(elements); }
std::string base(std::string_view path) { return posix::base(path); }
std::string dir(std::string_view path) { return posix::dir(path); }
std::string plainForm(std::string_view path) { return posix::clean(path); }

}  // namespace tarvelo::paths::native
