#pragma once
// Starts the real program as a child process with a private environment,
// and reads what it shows the user: its standard error on Linux, its message
// boxes on Windows (found by caption and process, read, and closed with OK,
// which needs a display under Wine). Every wait is bounded, and only the
// child started here is ever ended.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "waits.hpp"

namespace tarvelo::test {

// Environment changes: a value sets a variable, none removes it.
using environmentChanges = std::map<std::string, std::optional<std::string>>;

class runningProgram {
 public:
  virtual ~runningProgram() = default;
  // The exit code once the program has ended, or none while it still runs.
  virtual std::optional<int> wait(std::chrono::milliseconds timeout) = 0;
  // The next text shown to the user within `timeout`.
  virtual std::optional<std::string> message(std::chrono::milliseconds timeout) = 0;
  // Ends this child at once if it still runs, as a crash would: SIGKILL on
  // Linux, TerminateProcess on Windows.
  virtual void end() = 0;
  // The child's resident memory (its working set on Windows), or none.
  virtual std::optional<std::size_t> residentBytes() const = 0;
  // The most it has been resident since it started (VmHWM on Linux, the
  // peak working set on Windows), or none.
  virtual std::optional<std::size_t> peakResidentBytes() const = 0;
};

// Starts `executable` in `workingFolder`, or in the test's own current folder
// when that is empty.
std::unique_ptr<runningProgram> startProgram(const std::string& executable, const std::vector<std::string>& arguments,
                                             const environmentChanges& changes, const std::string& workingFolder = {});

// The program under test, and the recording stand-in, next to the tests.
std::string programPath();
std::string standInPath();

// Windows: a program that leaves a marker beside itself when it runs; a
// bcrypt.dll that does so when it is loaded; and a program that imports
// bcrypt.dll and starts powershell.exe by its bare name, as a careless
// program would. Empty on Linux.
std::string plantedProgramPath();
std::string plantedDllPath();
std::string carelessProgramPath();
// Windows: a program that loads each DLL the program loads by name, through
// the program's own loader but without its entry point's default DLL
// folders, and exits 0 when every one came from the system folder. Empty on
// Linux.
std::string systemLoaderPath();

// Windows: puts the recording stand-in in the place of the system folder's
// rundll32.exe and WindowsPowerShell\v1.0\powershell.exe, the programs
// that the program starts by their full path. Under Wine those run because
// tools/wine-run.sh tells Wine to prefer the files on disk for these names.
// False where the system folder cannot be written (real Windows). Linux
// finds its stand-ins through PATH and needs none of this.
bool installSystemStandIns();

// What autostart holds for the program: the Run value's data on Windows, the
// XDG autostart entry below `roaming` on Linux; none when absent.
std::optional<std::string> autostartRecord(const std::string& roaming);
// Removes that record where it outlives the test's folder (the registry).
void clearAutostart();

// Windows: the values of the program's entry in Installed apps (DWORDs in
// decimal), none when it has none; what Wine's own list of installed
// programs (`uninstaller --list`) prints, none where there is no such
// program (real Windows). None on Linux, which keeps no such entry.
std::optional<std::map<std::string, std::string>> installedAppRecord();
std::optional<std::string> installedAppsListed();
void clearInstalledApp();

// Windows: starts `line` as Windows starts an entry's UninstallString, the
// whole text as one command line with no program named apart. Fails the
// test on Linux.
std::unique_ptr<runningProgram> startCommandLine(const std::string& line, const environmentChanges& changes);

// Sets a variable of this process's environment; empty removes it.
void setEnvironment(const std::string& name, const std::string& value);

// Copies a file, keeping it executable.
void copyExecutable(const std::string& from, const std::string& to);

}  // namespace tarvelo::test
