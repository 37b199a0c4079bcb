// Linux stand-ins for the Windows desktop services. Each failure carries the
// message of the Windows case it stands for.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paths.hpp"
#include "system.hpp"

extern char** environ;

namespace tarvelo {
namespace {

std::string home() { return environmentVariable("HOME"); }

// The program's full path: a name without a slash is looked up in PATH.
std::string resolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const std::string path = environmentVariable("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

struct spawnPlan {
  std::string file;
  std::vector<std::string> storage;
  std::vector<char*> argv;
};

result<spawnPlan> plan(const command& c) {
  spawnPlan p;
  p.file = resolveProgram(c.program);
  if (p.file.empty()) return error("exec: \"" + c.program + "\": executable file not found in $PATH");
  p.storage.push_back(c.program);
  p.storage.insert(p.storage.end(), c.arguments.begin(), c.arguments.end());
  for (auto& s : p.storage) p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  return p;
}

// In the child, before exec: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const spawnPlan& p, bool hidden, int reportFd) {
  if (hidden) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
  }
  ::execve(p.file.c_str(), p.argv.data(), environ);
  const int code = errno;
  if (reportFd >= 0) {
    [[maybe_unused]] auto n = ::write(reportFd, &code, sizeof code);
  }
  ::_exit(127);
}

error childError(int status) {
  if (WIFEXITED(status)) return error("exit status " + std::to_string(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return error("signal: " + std::string(::strsignal(WTERMSIG(status))));
  return error("exit status " + std::to_string(status));
}

// Waits for `pid`, retrying interrupted waits.
int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void notify(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

result<std::string> documents() {
  // xdg-user-dir knows where the desktop keeps Documents; it prints the home
  // folder itself when none is set, which is no Documents folder.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) == 0) {
    auto p = plan(command{"xdg-user-dir", {"DOCUMENTS"}});
    if (p) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        execChild(*p, false, -1);
      }
      ::close(pipeFds[1]);
      std::string out;
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
          out.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      ::close(pipeFds[0]);
      const int status = pid > 0 ? waitFor(pid) : -1;
      while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
      if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && paths::posix::isAbsolute(out) &&
          paths::posix::clean(out) != paths::posix::clean(home())) {
        return out;
      }
    } else {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
    }
  }
  const std::string h = home();
  if (h.empty()) return error("Não foi possível localizar Documentos do usuário (2147500037).");
  return paths::posix::join({h, "Documents"});
}

std::string localAppData() {
  const std::string data = environmentVariable("XDG_DATA_HOME");
  if (!data.empty()) return data;
  const std::string h = home();
  return h.empty() ? std::string() : paths::posix::join({h, ".local", "share"});
}

result<std::string> roamingAppData() {
  std::string config = environmentVariable("XDG_CONFIG_HOME");
  if (config.empty() && !home().empty()) config = paths::posix::join({home(), ".config"});
  if (config.empty()) return error("%AppData% is not defined");
  return config;
}

std::string environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

result<std::string> executablePath() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return error(std::strerror(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string systemProgram(std::string_view relative) { return std::string(relative); }

bool samePath(const std::string& a, const std::string& b) { return a == b; }

outcome writeUserRegistryKey(const std::string&, const std::vector<registryValue>&) {
  return error("Este sistema não tem registro do Windows.");
}

outcome removeUserRegistryKey(const std::string&) { return error("Este sistema não tem registro do Windows."); }

// Forks the process of `p` (for `detached`, through a middle process that
// starts it in a session of its own and ends at once, leaving it to init) and
// returns the pid that the caller waits for, once the child has executed or
// failed to. The report pipe carries exec's error; it closes on success.
static result<pid_t> spawn(const spawnPlan& p, bool hidden, bool detached) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return error(std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error(std::strerror(code));
  }
  if (pid == 0) {
    if (!detached) execChild(p, hidden, report[1]);
    ::setsid();
    const pid_t child = ::fork();
    if (child == 0) execChild(p, hidden, report[1]);
    ::_exit(child < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int execError = 0;
  const bool failedToStart = ::read(report[0], &execError, sizeof execError) == sizeof execError;
  ::close(report[0]);
  if (failedToStart) {
    waitFor(pid);
    return error(std::strerror(execError));
  }
  return pid;
}

outcome runProcess(const command& c) {
  TRY_ASSIGN(const spawnPlan p, plan(c));
  TRY_ASSIGN(const pid_t pid, spawn(p, c.hidden, false));
  const int status = waitFor(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return childError(status);
}

// Nothing here waits for the child, and it outlives us.
outcome startProcess(const command& c) {
  TRY_ASSIGN(const spawnPlan p, plan(c));
  TRY_ASSIGN(const pid_t middle, spawn(p, c.hidden, true));
  waitFor(middle);
  return {};
}

outcome openInExplorer(const std::string& folder) { return startProcess(quiet(command{"xdg-open", {folder}})); }

void openUrl(const std::string& url) { (void)startProcess(quiet(command{"xdg-open", {url}})); }

}  // namespace tarvelo
