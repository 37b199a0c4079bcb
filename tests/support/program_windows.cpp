/*
 * Starts child processes on Windows or Wine for the tests, watches and ends them, and reads or
 * clears the registry records and system files the tests depend on. startProgram quotes its
 * arguments into one command line while startCommandLine passes a ready one. Both meet in
 * startLine, which merges the environment changes and hands the new process's handles to a
 * windowsProgram. That object then waits, answers message boxes, measures memory and kills through
 * the same handle. Text is UTF-8 at the interface and wide inside, converted by wide and narrow at
 * the border.
 */
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "files.hpp"
#include "program.hpp"

namespace tarvelo::test {
namespace {

std::wstring wide(const std::string& text) { return fsPath(text).wstring(); }
std::string narrow(const std::wstring& text) { return utf8(std::filesystem::path(text)); }

// Quotes one argument so that the C runtime's parser gives the child back the same text. An empty
// argument needs its quotes too, or it would vanish from the command line.
std::wstring quoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are literal unless a quote follows, so only then are they doubled, with one more
    // to escape the quote itself: two backslashes and a quote become five backslashes and a quote.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

struct findContext {
  DWORD process;
  HWND found;
};

// EnumWindows calls this for each top-level window. TRUE goes on to the next one and FALSE stops
// at the match, whose handle stays in the context.
BOOL CALLBACK findBox(HWND window, LPARAM context) {
  auto* c = reinterpret_cast<findContext*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  // Only the child's own windows are asked for their class and caption.
  if (owner != c->process) return TRUE;
  // A longer class name or caption is cut to fit, and the cut text is still longer than the one
  // compared with, so it cannot match by accident.
  wchar_t className[16] = {};
  wchar_t caption[64] = {};
  ::GetClassNameW(window, className, 16);
  ::GetWindowTextW(window, caption, 64);
  if (std::wstring(className) == L"#32770" && std::wstring(caption) == L"Tarvelo Arquivador") {
    c->found = window;
    return FALSE;
  }
  return TRUE;
}

// Owns the process and thread handles from CreateProcessW. The destructor ends the child before
// closing them, because end() still needs the process handle.
class windowsProgram final : public runningProgram {
 public:
  explicit windowsProgram(PROCESS_INFORMATION info) : info_(info) {}
  ~windowsProgram() override {
    end();
    ::CloseHandle(info_.hProcess);
    ::CloseHandle(info_.hThread);
  }

  std::optional<int> wait(std::chrono::milliseconds timeout) override {
    if (::WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    // Exit codes are unsigned in Windows; the cast lets a child that exits with -1 read back as
    // -1.
    return static_cast<int>(code);
  }

  // A message box of this process: its text is read, then OK is pressed.
  std::optional<std::string> message(std::chrono::milliseconds timeout) override {
    // The deadline is checked after a search, so even a zero timeout looks once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      findContext context{info_.dwProcessId, nullptr};
      ::EnumWindows(findBox, reinterpret_cast<LPARAM>(&context));
      if (context.found != nullptr) {
        // The text is copied before OK is posted, since the box and its controls go away
        // afterwards. Posting does not wait for the child to handle the click.
        wchar_t text[4096] = {};
        ::GetDlgItemTextW(context.found, 0xFFFF, text, 4096);
        ::PostMessageW(context.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // Wait for the box to go, so the next call finds the next one.
        for (int i = 0; i < 100 && ::IsWindow(context.found); ++i) ::Sleep(20);
        return narrow(text);
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      ::Sleep(50);
    }
  }

  // A child that has already exited keeps its own exit code; one killed here reports 1.
  // Termination is asynchronous, hence the wait of up to five seconds after it.
  void end() override {
    if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return;
    ::TerminateProcess(info_.hProcess, 1);
    ::WaitForSingleObject(info_.hProcess, 5000);
  }

  std::optional<std::size_t> residentBytes() const override {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(info_.hProcess, &counters, sizeof counters)) return std::nullopt;
    return counters.WorkingSetSize;
  }
  std::optional<std::size_t> peakResidentBytes() const override {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(info_.hProcess, &counters, sizeof counters)) return std::nullopt;
    return counters.PeakWorkingSetSize;
  }

 private:
  PROCESS_INFORMATION info_;
};

}  // namespace

namespace {

// Starts `line`, with `application` as the program when it is not empty.
std::unique_ptr<runningProgram> startLine(const std::wstring& application, std::wstring line,
                                          const environmentChanges& changes, const std::string& workingFolder) {
  std::map<std::wstring, std::wstring> env;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
      const std::wstring entry(e);
      // The search starts at index 1 because Windows keeps per-drive folders under names that
      // begin with an equals sign: "=C:=C:\work" splits into "=C:" and "C:\work".
      const auto eq = entry.find(L'=', 1);
      if (eq != std::wstring::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    // Windows names compare without case: drop every spelling first.
    for (auto it = env.begin(); it != env.end();) {
      it = _wcsicmp(it->first.c_str(), wide(name).c_str()) == 0 ? env.erase(it) : std::next(it);
    }
    // A change without a value only removes the variable.
    if (value) env[wide(name)] = wide(*value);
  }
  std::wstring block;
  // Each entry ends with a null and one more closes the block, as in A=1\0B=2\0\0.
  for (const auto& [name, value] : env) block += name + L"=" + value + L'\0';
  block.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const std::wstring folder = wide(workingFolder);
  // CreateProcessW may write into the command line, so it gets the string's own buffer. A null
  // folder means the child starts in this process's current folder.
  const auto create = [&] {
    return ::CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, block.data(), folder.empty() ? nullptr : folder.c_str(),
                            &startup, &info);
  };
  if (!create()) {
    // Wine, loaded, now and then fails a start before the program runs
    // (error 1359); that alone is tried once more, and said.
    const DWORD first = ::GetLastError();
    std::fprintf(stderr, "cannot start %s: error %lu; trying once more\n", narrow(line).c_str(),
                 static_cast<unsigned long>(first));
    ::Sleep(500);
    if (!create()) {
      // Marks the test as failed without stopping it, so callers must check for a null result.
      ADD_FAILURE() << "cannot start " << narrow(line) << ": error " << ::GetLastError();
      return nullptr;
    }
  }
  return std::make_unique<windowsProgram>(info);
}

}  // namespace

std::unique_ptr<runningProgram> startProgram(const std::string& executable, const std::vector<std::string>& arguments,
                                             const environmentChanges& changes, const std::string& workingFolder) {
  std::wstring line = quoteArgument(wide(executable));
  for (const auto& a : arguments) line += L" " + quoteArgument(wide(a));
  return startLine(wide(executable), std::move(line), changes, workingFolder);
}

// With no application name, Windows itself picks the program out of the line, so the line's own
// quoting is put to the test.
std::unique_ptr<runningProgram> startCommandLine(const std::string& line, const environmentChanges& changes) {
  return startLine(std::wstring(), wide(line), changes, {});
}

const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::string> autostartRecord(const std::string&) {
  wchar_t data[2048] = {};
  // The size is in bytes, not characters: 4096 for these 2048.
  DWORD size = sizeof data;
  if (::RegGetValueW(HKEY_CURRENT_USER, runKey, L"TarveloArquivador", RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return narrow(data);
}

void clearAutostart() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, L"TarveloArquivador"); }

const wchar_t* const uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarveloArquivador";

std::optional<std::map<std::string, std::string>> installedAppRecord() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, uninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::map<std::string, std::string> values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    // The call overwrites both lengths with the actual ones, so they are set afresh for every
    // value.
    DWORD nameLength = 256;
    DWORD type = 0;
    BYTE data[4096] = {};
    DWORD size = sizeof data;
    if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    if (type == REG_DWORD) {
      DWORD number = 0;
      std::memcpy(&number, data, sizeof number);
      values[narrow(name)] = std::to_string(number);
    } else if (type == REG_SZ) {
      values[narrow(name)] = narrow(reinterpret_cast<const wchar_t*>(data));
    } else {
      // Other types show only their number, so a REG_EXPAND_SZ value reads "(type 2)".
      values[narrow(name)] = "(type " + std::to_string(type) + ")";
    }
  }
  ::RegCloseKey(key);
  return values;
}

std::optional<std::string> installedAppsListed() {
  // Wine's own program; real Windows has none, and its Settings page is no
  // program to ask.
  wchar_t system[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH + 1);
  // On success the length leaves out the null; a larger number is the buffer size that would have
  // been needed.
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  const std::filesystem::path uninstaller = std::filesystem::path(system) / L"uninstaller.exe";
  if (!std::filesystem::exists(uninstaller)) return std::nullopt;
  const std::filesystem::path out = std::filesystem::temp_directory_path() / L"tarvelo-uninstaller-list.txt";
  // The child can write to the file only if the handle is inheritable and CreateProcessW is told
  // to inherit, hence both TRUE values.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = ::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot make " + utf8(out);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION info{};
  std::wstring line = L"\"" + uninstaller.wstring() + L"\" --list";
  const BOOL started = ::CreateProcessW(uninstaller.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, system, &startup, &info);
  ::CloseHandle(file);
  if (!started) return "cannot start the uninstaller: error " + std::to_string(::GetLastError());
  ::WaitForSingleObject(info.hProcess, 30000);
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  return readFile(utf8(out));
}

void clearInstalledApp() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, uninstallKey);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, uninstallKey);
}

// An empty value deletes the variable. Programs started later see the change, because startLine
// begins from this process's environment.
void setEnvironment(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), value.empty() ? nullptr : wide(value).c_str());
}

// The build's Linux path, as Wine's drive Z: shows it.
std::string windowsPathOf(std::string path) {
  // For example, /home/x/app becomes Z:\home\x\app.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

std::string programPath() { return windowsPathOf(TARVELO_PROGRAM_FILE); }
std::string standInPath() { return windowsPathOf(TARVELO_STANDIN_FILE); }
std::string plantedProgramPath() { return windowsPathOf(TARVELO_PLANTED_PROGRAM_FILE); }
std::string plantedDllPath() { return windowsPathOf(TARVELO_PLANTED_DLL_FILE); }
std::string carelessProgramPath() { return windowsPathOf(TARVELO_CARELESS_PROGRAM_FILE); }
std::string systemLoaderPath() { return windowsPathOf(TARVELO_SYSTEM_LOADER_FILE); }

// Overwrites these programs in the system folder of the Windows or Wine it runs on, and does not
// put the old ones back.
bool installSystemStandIns() {
  wchar_t system[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return false;
  const std::filesystem::path folder(system);
  std::error_code ec;
  for (const auto& relative : {std::filesystem::path(L"rundll32.exe"),
                               std::filesystem::path(L"WindowsPowerShell\\v1.0\\powershell.exe")}) {
    std::filesystem::create_directories((folder / relative).parent_path(), ec);
    // This call resets ec, so a folder that could not be made shows up here as a failed copy.
    std::filesystem::copy_file(fsPath(standInPath()), folder / relative,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

// Without an error code argument, a failed copy throws.
void copyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(fsPath(from), fsPath(to), std::filesystem::copy_options::overwrite_existing);
}

}  // namespace tarvelo::test
