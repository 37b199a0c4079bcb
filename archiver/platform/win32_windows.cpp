/*
 * Turns UTF-8 text into the UTF-16 that Win32 calls take, and their names and error codes back
 * into UTF-8. A path goes through filePath, which picks the plain or the `\\?\` form and relies on
 * fullPathName for the long one; an error code goes through fromCode, which pairs the system's
 * message with a kind.
 */
#include "win32_windows.hpp"

#include "paths.hpp"

namespace tarvelo::win32 {

std::wstring widen(std::string_view text) {
  // The conversion call rejects a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring fullPathName(const std::wstring& path) {
  std::wstring out(path.size() + 16, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return {};
    // On success n leaves out the terminator; when the buffer is too small it is the size needed
    // with it. A result of 400 characters in a buffer of 316 gives 401, and the second pass
    // returns 400, which is below 401.
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

std::wstring filePath(std::string_view path) {
  // Below this length every API takes the plain form, which keeps the usual
  // Win32 name handling; above it only the `\\?\` form reaches the file.
  constexpr std::size_t plainLimit = 240;
  // The size counts UTF-8 bytes, never fewer than the UTF-16 units, so accented names only switch
  // form earlier.
  if (path.size() < plainLimit || !paths::windows::isAbsolute(path)) return widen(path);
  const std::string cleaned = paths::windows::clean(path);
  if (cleaned.rfind("\\\\?\\", 0) == 0 || cleaned.rfind("\\\\.\\", 0) == 0) return widen(cleaned);
  // The `\\?\` form skips the system's normalization (a trailing dot or
  // space dropped from an element), so it gets the plain form's result:
  // "Ltda.\x" must name the same folder at any length.
  std::wstring full = fullPathName(widen(path));
  if (full.empty()) full = widen(cleaned);
  // `\\server\share\x` becomes `\\?\UNC\server\share\x`: the two leading backslashes give way to
  // the prefix.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

error fromCode(DWORD code) {
  static_assert(ERROR_FILE_NOT_FOUND == 2 && ERROR_PATH_NOT_FOUND == 3 && ERROR_BAD_NETPATH == 53 &&
                ERROR_FILE_EXISTS == 80 && ERROR_ALREADY_EXISTS == 183);
  const errorKind kind = windowsErrorKind(code);
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    std::wstring_view view(buffer, n);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) {
      view.remove_suffix(1);
    }
    text = narrow(view);
  }
  // The system allocated the message, and narrow has already copied it into text.
  if (buffer != nullptr) ::LocalFree(buffer);
  if (text.empty()) text = "Erro do Windows " + std::to_string(code) + ".";
  return error(std::move(text), kind);
}

error lastError() { return fromCode(::GetLastError()); }

std::string systemFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
  // A result above MAX_PATH is the size needed, with no path in the buffer.
  if (n == 0 || n > MAX_PATH) return "C:\\Windows\\System32";
  return narrow(std::wstring_view(buffer, n));
}

}  // namespace tarvelo::win32
