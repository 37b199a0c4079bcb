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
};

std::unique_ptr<runningProgram> startProgram(const std::string& executable, const std::vector<std::string>& arguments,
                                             const environmentChanges& changes);

// The program under test, and the recording stand-in, next to the tests.
std::string programPath();
std::string standInPath();

// What autostart holds for the program: the Run value's data on Windows, the
// XDG autostart entry below `roaming` on Linux; none when absent.
std::optional<std::string> autostartRecord(const std::string& roaming);
// Removes that record where it outlives the test's folder (the registry).
void clearAutostart();

// Sets a variable of this process's environment; empty removes it.
void setEnvironment(const std::string& name, const std::string& value);

// Copies a file, keeping it executable.
void copyExecutable(const std::string& from, const std::string& to);

}  // namespace tarvelo::test
