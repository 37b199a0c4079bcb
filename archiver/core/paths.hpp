#pragma once
// Path rules as pure string functions over UTF-8 paths, in two flavours.
//
// Windows: `\` and `/` both separate elements and `\` is written; a path is
// absolute when it begins with a drive letter, a colon and a separator, or
// with two separators (a network or device path). Cleaning collapses
// repeated separators, resolves `.` and `..`, turns `/` into `\` and drops a
// trailing separator. The last element ignores trailing separators; the
// folder of a path is all but its last element, cleaned.
//
// POSIX: the same rules with `/` as the only separator and a leading `/` as
// the mark of an absolute path. On Linux they stand in for the Windows rules.
//
// The `native` functions are the flavour of the platform the program runs on.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvelo::paths {

namespace windows {
bool isSeparator(char c);
bool isAbsolute(std::string_view path);
// The leading volume: `C:`, `\\server\share` or `\\?\X`; empty when none.
std::string_view volumeName(std::string_view path);
std::string clean(std::string_view path);
// Joins the non-empty elements with `\` and cleans the result; "" when all
// are empty.
std::string join(std::initializer_list<std::string_view> elements);
std::string base(std::string_view path);
std::string dir(std::string_view path);
}  // namespace windows

namespace posix {
bool isSeparator(char c);
bool isAbsolute(std::string_view path);
std::string clean(std::string_view path);
std::string join(std::initializer_list<std::string_view> elements);
std::string base(std::string_view path);
std::string dir(std::string_view path);
}  // namespace posix

namespace native {
// True when the Windows rules are the native ones.
bool windowsRules();
bool isSeparator(char c);
bool isAbsolute(std::string_view path);
std::string clean(std::string_view path);
std::string join(std::initializer_list<std::string_view> elements);
std::string base(std::string_view path);
std::string dir(std::string_view path);
// The cleaned path as the system names the entry. On Windows the plain form
// of a path is normalized (an element's trailing dot goes, the last
// element's trailing dots and spaces go), so "Ltda.\x" is the folder
// "Ltda\x"; this applies that normalization until it changes nothing, so
// the result names the same entry in every form and joined with a name.
// A relative, device or `\\?\` path, or one holding a NUL, is only cleaned.
// POSIX keeps every name as written.
std::string plainForm(std::string_view path);
}  // namespace native

}  // namespace tarvelo::paths
