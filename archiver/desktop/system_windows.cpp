// The Windows desktop services, through the wide APIs only.
#include <windows.h>

#include <cstdio>

#include "command_line.hpp"
#include "paths.hpp"
#include "system.hpp"
#include "win32_windows.hpp"

namespace tarvelo {
namespace {

using win32::narrow;
using win32::widen;

using win32::systemFunction;

// Starts `c` and returns its process handle, which the caller owns; runProcess waits on it,
// startProcess lets it go.
result<win32::uniqueHandle> create(const command& c) {
  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring line = widen(windowsCommandLine(c.program, c.arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (c.hidden) {
    // Without this flag Windows ignores wShowWindow.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION info{};
  // A program with a folder is started from that path; a bare name is found
  // through the search path, the running program's folder first. Children
  // start in the system folder: the caller's current folder may be
  // Downloads, and whatever they look up by name must not be found there.
  const bool hasFolder = c.program.find_first_of("\\/") != std::string::npos;
  const std::wstring application = hasFolder ? win32::filePath(c.program) : std::wstring();
  const std::wstring currentFolder = widen(win32::systemFolder());
  // With a null application name, CreateProcessW takes the program from the first word of the
  // command line and searches for it.
  if (!::CreateProcessW(hasFolder ? application.c_str() : nullptr, line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, currentFolder.c_str(), &startup, &info)) {
    return win32::lastError();
  }
  ::CloseHandle(info.hThread);
  return win32::uniqueHandle(info.hProcess);
}

}  // namespace

void notify(std::string_view text) {
  using messageBox = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  // Looked up once, on the first call; when the lookup fails, every notice is dropped silently.
  static const auto show = systemFunction<messageBox>(L"user32.dll", "MessageBoxW");
  if (show == nullptr) return;
  const std::wstring body = widen(text);
  // A text holding a NUL cannot travel as one; it goes as no text.
  const bool hasNul = text.find('\0') != std::string_view::npos;
  show(nullptr, hasNul ? nullptr : body.c_str(), L"Tarvelo Arquivador", 0);
}

result<std::string> documents() {
  using getFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  static const auto get = systemFunction<getFolderPath>(L"shell32.dll", "SHGetFolderPathW");
  // SHGetFolderPathW takes no buffer length and requires room for MAX_PATH characters, which is
  // 260.
  wchar_t buffer[260] = {};
  const HRESULT code = get ? get(nullptr, 5 /* CSIDL_PERSONAL */, nullptr, 0 /* SHGFP_TYPE_CURRENT */, buffer)
                           : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // Any code but S_OK fails, including S_FALSE, which means that the folder does not exist. The
  // code is printed unsigned: a missing function gives 0x8007007F, shown as 2147942527.
  if (code != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Não foi possível localizar Documentos do usuário (%lu).",
                  static_cast<unsigned long>(static_cast<DWORD>(code)));
    return error(text);
  }
  return narrow(buffer);
}

std::string localAppData() { return environmentVariable("LOCALAPPDATA"); }

result<std::string> roamingAppData() {
  std::string roaming = environmentVariable("APPDATA");
  if (roaming.empty()) return error("%AppData% is not defined");
  return roaming;
}

// The call returns the length without the NUL when the value fits, and the size needed with the
// NUL when it does not. A value of 300 characters returns 301 at first; the buffer grows to 301
// and the second call returns 300. Looping also covers a value that grows between two calls. A
// variable set to nothing reads like a missing one.
std::string environmentVariable(std::string_view name) {
  const std::wstring wide = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);
  }
}

result<std::string> executablePath() {
  // Grow until the path fits: it may be longer than MAX_PATH.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return win32::lastError();
    // A truncated path returns the full buffer size, so only a smaller count proves that it
    // fitted. The buffer goes from 260 to 520, then 1040.
    if (n < buffer.size()) {
      buffer.resize(n);
      std::string path = narrow(buffer);
      if (path.rfind("\\\\?\\", 0) == 0 && path.rfind("\\\\?\\UNC\\", 0) != 0) path.erase(0, 4);
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string systemProgram(std::string_view relative) { return paths::windows::join({win32::systemFolder(), relative}); }

// The old key is removed before the new one is created, so a failure part way leaves the key
// missing or with only the values written so far.
outcome writeUserRegistryKey(const std::string& key, const std::vector<registryValue>& values) {
  // Values of an earlier version that this one no longer writes go too.
  TRY(removeUserRegistryKey(key));
  HKEY opened = nullptr;
  if (const LSTATUS made = ::RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &opened, nullptr);
      made != ERROR_SUCCESS) {
    return win32::fromCode(static_cast<DWORD>(made));
  }
  const win32::registryKey handle(opened);
  for (const registryValue& value : values) {
    const std::wstring name = widen(value.name);
    LSTATUS set;
    if (value.number) {
      const DWORD number = *value.number;
      set = ::RegSetValueExW(handle.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof number);
    } else {
      const std::wstring text = widen(value.text);
      // The size is in bytes and includes the terminating NUL: "abc" is 4 characters of 2 bytes,
      // so 8.
      set = ::RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    if (set != ERROR_SUCCESS) return win32::fromCode(static_cast<DWORD>(set));
  }
  return {};
}

outcome removeUserRegistryKey(const std::string& key) {
  const LSTATUS removed = ::RegDeleteTreeW(HKEY_CURRENT_USER, widen(key).c_str());
  // A key that is not there counts as removed, which lets writeUserRegistryKey call this on a
  // first write.
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return win32::fromCode(static_cast<DWORD>(removed));
  if (removed == ERROR_SUCCESS) ::RegDeleteKeyW(HKEY_CURRENT_USER, widen(key).c_str());
  return {};
}

bool samePath(const std::string& a, const std::string& b) {
  const std::wstring wa = widen(a), wb = widen(b);
  return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

// Waits without a limit, so a child that never ends blocks the caller. The exit code is unsigned:
// a child returning -1 is reported as 4294967295.
outcome runProcess(const command& c) {
  TRY_ASSIGN(win32::uniqueHandle process, create(c));
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return win32::lastError();
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return win32::lastError();
  if (code != 0) return error("exit status " + std::to_string(code));
  return {};
}

outcome startProcess(const command& c) {
  // Letting go of the handle on return does not end the process.
  TRY_ASSIGN(win32::uniqueHandle process, create(c));
  return {};
}

// Not passed through quiet(), unlike openUrl, because the folder window itself is what the user
// should see.
outcome openInExplorer(const std::string& folder) {
  const std::string explorer = paths::windows::join({environmentVariable("WINDIR"), "explorer.exe"});
  return startProcess(command{explorer, {folder}});
}

// rundll32 is named by its full path, so create starts exactly that file instead of searching for
// it.
void openUrl(const std::string& url) {
  (void)startProcess(quiet(command{systemProgram("rundll32.exe"), {"url.dll,FileProtocolHandler", url}}));
}

}  // namespace tarvelo
