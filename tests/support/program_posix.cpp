/*
 * Runs a program as a forked child whose standard error goes to a temporary file, and reads that
 * file back line by line as its messages. startProgram prepares everything before the fork; the
 * object it returns then owns the process and the file, and its destructor ends one and deletes
 * the other. wait and end share the stored exit code, which also marks the child as reaped. What
 * exists only on Windows gets empty answers here.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "files.hpp"
#include "program.hpp"

extern char** environ;

namespace tarvelo::test {
namespace {

class posixProgram final : public runningProgram {
 public:
  posixProgram(pid_t pid, std::string errors) : pid_(pid), errors_(std::move(errors)) {}
  ~posixProgram() override {
    end();
    std::error_code ec;
    std::filesystem::remove(errors_, ec);
  }

  std::optional<int> wait(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A child can be reaped only once, so its code is kept and later calls return it at once. The
    // child is checked before the clock, so a zero timeout still polls once.
    while (!exitCode_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // Death by a signal is told as shells tell it: SIGKILL, 9, gives 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode_;
  }

  // Messages are lines on standard error.
  std::optional<std::string> message(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::string all = readFile(errors_);
      // consumed_ points just past the last line returned. A line still without its newline is
      // left until it is complete.
      const auto end = all.find('\n', consumed_);
      if (end != std::string::npos) {
        std::string line = all.substr(consumed_, end - consumed_);
        consumed_ = end + 1;
        return line;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void end() override {
    // Once the child is reaped its pid may belong to another process, so no signal may be sent.
    if (exitCode_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // -1 is outside what wait can compute, and is stored even if the child had just exited
    // unnoticed.
    exitCode_ = -1;
  }

  std::optional<std::size_t> residentBytes() const override { return statusField("VmRSS:"); }
  std::optional<std::size_t> peakResidentBytes() const override { return statusField("VmHWM:"); }

 private:
  std::optional<std::size_t> statusField(const std::string& name) const {
    const std::string status = readFile("/proc/" + std::to_string(pid_) + "/status");
    const auto at = status.find(name);
    if (at == std::string::npos) return std::nullopt;
    // The kernel gives these fields in kB: "VmRSS: 1234 kB" becomes 1263616 bytes. A child that
    // has exited but is not reaped has no such field, hence none.
    return static_cast<std::size_t>(std::strtoull(status.c_str() + at + name.size(), nullptr, 10)) * 1024;
  }

  pid_t pid_;
  std::string errors_;
  std::size_t consumed_ = 0;
  std::optional<int> exitCode_;
};

}  // namespace

std::unique_ptr<runningProgram> startProgram(const std::string& executable, const std::vector<std::string>& arguments,
                                             const environmentChanges& changes, const std::string& workingFolder) {
  // Changes are made to a copy, so the test's own environment stays as it is.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  // These strings own the bytes that envp points into, so the vector is filled before any pointer
  // is taken: growing it could move them. Building this ahead of the fork also spares the child
  // from allocating while another thread's lock may be held.
  std::vector<std::string> envStorage;
  for (const auto& [name, value] : env) envStorage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStorage) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStorage{executable};
  argStorage.insert(argStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& s : argStorage) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A writable array, because mkstemp puts the real name in place of the X's.
  char errorsName[] = "/tmp/tarvelo-program-stderr-XXXXXX";
  const int errorsFd = ::mkstemp(errorsName);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(errorsFd, STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    // Comes before execve, so a relative `executable` is looked up from workingFolder. Failures
    // here reach the test as exit codes: 126 for the folder, 127 for the program.
    if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    ::execve(executable.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(errorsFd);
  return std::make_unique<posixProgram>(pid, errorsName);
}

std::string plantedProgramPath() { return {}; }
std::string plantedDllPath() { return {}; }
std::string carelessProgramPath() { return {}; }
std::string systemLoaderPath() { return {}; }
bool installSystemStandIns() { return true; }

std::optional<std::string> autostartRecord(const std::string& roaming) {
  const std::string path = roaming + "/autostart/tarvelo-arquivador.desktop";
  if (!exists(path)) return std::nullopt;
  return readFile(path);
}

// The record lives in the test's own folder.
void clearAutostart() {}

std::optional<std::map<std::string, std::string>> installedAppRecord() { return std::nullopt; }
std::optional<std::string> installedAppsListed() { return std::nullopt; }
void clearInstalledApp() {}

std::unique_ptr<runningProgram> startCommandLine(const std::string& line, const environmentChanges&) {
  ADD_FAILURE() << "Linux runs no Windows command line: " << line;
  return nullptr;
}

void setEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

std::string programPath() { return TARVELO_PROGRAM_FILE; }
std::string standInPath() { return TARVELO_STANDIN_FILE; }

void copyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  // Replaces the copied permissions: the owner may read, write and run the file, everyone else
  // nothing.
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

}  // namespace tarvelo::test
