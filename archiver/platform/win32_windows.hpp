#pragma once
// Helpers for the Windows platform units only: UTF-8 to UTF-16 at the edge
// of every Win32 call, Win32 errors as error values, and handle owners.

#include <windows.h>

#include <string>
#include <string_view>

#include "error.hpp"

namespace tarvelo::win32 {

// UTF-16 for a Win32 call. Invalid UTF-8 becomes U+FFFD, so a call never
// sees a silently different name.
std::wstring widen(std::string_view text);
// UTF-8 of what a Win32 call gave back.
std::string narrow(std::wstring_view text);

// `path` widened for a file API. Long absolute paths get the `\\?\` form, so
// they work without the long-path setting; either form names what the plain
// form names.
std::wstring filePath(std::string_view path);
// GetFullPathNameW: the system's own normalization of the plain form, at any
// length. Empty when the call fails.
std::wstring fullPathName(const std::wstring& path);

// The error value of a Win32 error code: 2, 3 and 53 mean "not found", 80
// and 183 "already exists".
error fromCode(DWORD code);
error lastError();

// The system folder (`C:\Windows\System32`), where every program and DLL
// that we start or load by name comes from: never the program's own folder
// or the current folder, which may be Downloads.
std::string systemFolder();

// A function of a DLL in the system folder, loaded on first use; nullptr
// when either is missing. DLLs that are no KnownDLL come only from here:
// imported, they would be looked for first beside the program.
template <class F>
F systemFunction(const wchar_t* library, const char* name) {
  HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Owns one handle of a kind. Move-only; moving in closes what it held first.
template <class Traits>
class owner {
 public:
  using handle = typename Traits::handle;
  owner() = default;
  explicit owner(handle h) : h_(h) {}
  owner(owner&& other) noexcept : h_(other.release()) {}
  owner& operator=(owner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  owner(const owner&) = delete;
  owner& operator=(const owner&) = delete;
  ~owner() { reset(); }

  handle get() const { return h_; }
  bool valid() const { return Traits::valid(h_); }
  handle release() {
    handle h = h_;
    h_ = Traits::invalid();
    return h;
  }
  void reset(handle h = Traits::invalid()) {
    if (Traits::valid(h_)) Traits::close(h_);
    h_ = h;
  }

 private:
  handle h_ = Traits::invalid();
};

struct kernelHandleTraits {
  using handle = HANDLE;
  static handle invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void close(handle h) { ::CloseHandle(h); }
};
using uniqueHandle = owner<kernelHandleTraits>;

struct findHandleTraits {
  using handle = HANDLE;
  static handle invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void close(handle h) { ::FindClose(h); }
};
using findHandle = owner<findHandleTraits>;

struct registryKeyTraits {
  using handle = HKEY;
  static handle invalid() { return nullptr; }
  static bool valid(handle h) { return h != nullptr; }
  static void close(handle h) { ::RegCloseKey(h); }
};
using registryKey = owner<registryKeyTraits>;

}  // namespace tarvelo::win32
