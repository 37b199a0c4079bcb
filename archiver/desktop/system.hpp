#pragma once
// The system and desktop seam: the few operating-system services that the
// program's modes need. system_windows.cpp beside it implements them with
// Win32; system_posix.cpp stands in for them on Linux, failing with
// the message of the Windows case each stands for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace tarvelo {

// Shows `text` to the user and returns once it was seen: a message box with
// the caption "Tarvelo Arquivador" on Windows, standard error on Linux.
void notify(std::string_view text);

// The user's Documents folder.
result<std::string> documents();
// The local application-data folder; empty when the platform names none.
std::string localAppData();
// The roaming application-data folder, or "%AppData% is not defined".
result<std::string> roamingAppData();
// An environment variable; empty when it is not set.
std::string environmentVariable(std::string_view name);
// The full path of the running executable.
result<std::string> executablePath();

// The full path of a program of the operating system, `relative` to the
// system folder on Windows (the program's own folder and the current folder
// may be Downloads); on Linux the name itself, found through PATH.
std::string systemProgram(std::string_view relative);

// True when `a` and `b` name the same path, without regard to case where the
// platform's names have none.
bool samePath(const std::string& a, const std::string& b);

// A child process: a program (a path, or a name found through the search
// path) and its arguments, each received by the child unchanged.
struct command {
  std::string program;
  std::vector<std::string> arguments;
  bool hidden = false;
};
// `c` started with its window hidden (on Linux, with its output discarded).
inline command quiet(command c) {
  c.hidden = true;
  return c;
}
// Starts the process and waits for its end; fails when it cannot start or
// ends with a non-zero exit code.
outcome runProcess(const command& c);
// Starts the process and returns once it exists, keeping no hold on it.
outcome startProcess(const command& c);

// The processes that installing and uninstalling start, through a seam that
// tests replace with a recording fake.
class processes {
 public:
  virtual ~processes() = default;
  // As runProcess.
  virtual outcome run(const command& c) = 0;
  // As startProcess.
  virtual outcome start(const command& c) = 0;
};
// The system's own: runProcess and startProcess.
inline processes& systemProcesses() {
  struct native final : processes {
    outcome run(const command& c) override { return runProcess(c); }
    outcome start(const command& c) override { return startProcess(c); }
  };
  static native instance;
  return instance;
}

// One value of a registry key: a text (REG_SZ) or, when `number` is set, a
// DWORD.
struct registryValue {
  std::string name;
  std::string text;
  std::optional<std::uint32_t> number;
};
// Windows: makes HKEY_CURRENT_USER\`key` hold exactly `values`, replacing the
// key that was there. Linux has no registry and fails.
outcome writeUserRegistryKey(const std::string& key, const std::vector<registryValue>& values);
// Windows: removes HKEY_CURRENT_USER\`key` with its values; a missing key is
// no error. Linux has no registry and fails.
outcome removeUserRegistryKey(const std::string& key);

// Shows `folder` in the file manager, without waiting for it.
outcome openInExplorer(const std::string& folder);
// Opens `url` in the default browser, without waiting; failures are ignored.
void openUrl(const std::string& url);

}  // namespace tarvelo
