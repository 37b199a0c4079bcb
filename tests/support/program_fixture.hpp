#pragma once
// A private user for the real program: its own home, application-data and
// roaming folders, and recording stand-ins for the programs it starts.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "config.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "json.hpp"
#include "paths.hpp"
#include "program.hpp"

namespace tarvelo::test {

class neverStarted final : public runningProgram {
 public:
  std::optional<int> wait(std::chrono::milliseconds) override { return std::nullopt; }
  std::optional<std::string> message(std::chrono::milliseconds) override { return std::nullopt; }
  std::optional<std::size_t> peakResidentBytes() const override { return std::nullopt; }
  void end() override {}
  std::optional<std::size_t> residentBytes() const override { return std::nullopt; }
};

class programTest : public tempFolderTest {
 protected:
  void SetUp() override {
    tempFolderTest::SetUp();
    standInLog = at("standin.log");
    bin = at("bin");
    std::filesystem::create_directories(fsPath(bin));
    if (paths::native::windowsRules()) {
      local = at("Local");
      roaming = at("Roaming");
      appFolder = paths::native::join({local, "Tarvelo", "Arquivador"});
      program = paths::native::join({bin, "TarveloArquivador.exe"});
      copyExecutable(programPath(), program);
      // The program starts system programs by their full path only, so the
      // stand-ins take their place in the (private) prefix's system folder.
      if (!installSystemStandIns()) GTEST_SKIP() << "the stand-ins need a writable system folder, as Wine's is";
      environment = {{"LOCALAPPDATA", local}, {"APPDATA", roaming}, {"TARVELO_STANDIN_LOG", standInLog}};
    } else {
      const std::string home = at("home");
      std::filesystem::create_directories(fsPath(home));
      local = paths::native::join({home, ".local", "share"});
      roaming = paths::native::join({home, ".config"});
      appFolder = paths::native::join({local, "Tarvelo", "Arquivador"});
      program = programPath();
      copyExecutable(standInPath(), paths::native::join({bin, "xdg-open"}));
      environment = {{"HOME", home},
                     {"XDG_DATA_HOME", std::nullopt},
                     {"XDG_CONFIG_HOME", std::nullopt},
                     {"PATH", bin + ":/usr/bin:/bin"},
                     {"TARVELO_STANDIN_LOG", standInLog}};
    }
    configPath = paths::native::join({appFolder, "config.json"});
  }

  void TearDown() override {
    // Whatever a test left serving is asked to stop, then ended.
    if (auto token = tokenOnDisk()) stopServer(*token);
    for (auto& p : started) p->end();
    tempFolderTest::TearDown();
  }

  runningProgram& start(const std::vector<std::string>& arguments, const environmentChanges& extra = {}) {
    return startFrom(program, {}, arguments, extra);
  }
  // `executable` started in `workingFolder`, with the private user's
  // environment and `extra`.
  runningProgram& startFrom(const std::string& executable, const std::string& workingFolder,
                            const std::vector<std::string>& arguments, const environmentChanges& extra = {}) {
    environmentChanges env = environment;
    for (const auto& [k, v] : extra) env[k] = v;
    started.push_back(startProgram(executable, arguments, env, workingFolder));
    // A start that failed has been reported; what follows sees a program
    // that shows nothing and never ends, instead of no program at all.
    if (!started.back()) started.back() = std::make_unique<neverStarted>();
    return *started.back();
  }

  std::optional<std::string> tokenOnDisk() const {
    if (!exists(configPath)) return std::nullopt;
    auto parsed = json::parse(readFile(configPath));
    if (!parsed || !parsed->is_object() || !parsed->as_object().contains("token")) return std::nullopt;
    return std::string(parsed->as_object().at("token").as_string());
  }

  static std::optional<httpReply> status(const std::string& token) {
    return roundTrip(47831, rawRequest("GET", "/status", {{"Host", "127.0.0.1:47831"}, {"Authorization", token}}));
  }

  // True once the service answers /status with this token, within `timeout`.
  bool serving(std::chrono::milliseconds timeout = hangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto token = tokenOnDisk()) {
        if (auto reply = status(*token); reply && reply->status == 200) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  static void stopServer(const std::string& token) {
    roundTrip(47831, rawRequest("POST", "/stop",
                                {{"Host", "127.0.0.1:47831"},
                                 {"Origin", "http://127.0.0.1:47831"},
                                 {"Authorization", "Bearer " + token},
                                 {"Content-Type", "application/json"}},
                                "{}"));
  }

  // The stand-ins' records, one line per start, fields split at tabs.
  std::vector<std::vector<std::string>> standInStarts() const {
    std::vector<std::vector<std::string>> starts;
    const std::string all = exists(standInLog) ? readFile(standInLog) : std::string();
    std::size_t at = 0;
    while (at < all.size()) {
      const auto end = all.find('\n', at);
      const std::string line = all.substr(at, end - at);
      std::vector<std::string> fields;
      std::size_t f = 0;
      for (;;) {
        const auto tab = line.find('\t', f);
        fields.push_back(line.substr(f, tab - f));
        if (tab == std::string::npos) break;
        f = tab + 1;
      }
      starts.push_back(fields);
      at = end == std::string::npos ? all.size() : end + 1;
    }
    return starts;
  }

  // Waits until the stand-ins have recorded `count` starts.
  bool standInsStarted(std::size_t count, std::chrono::milliseconds timeout = hangGuard) {
    return standInsStarted(
        count, [](const standInRecord&) { return true; }, timeout);
  }
  // Waits until `count` recorded starts satisfy `match`. Programs started by
  // different processes write their records in whatever order they run, so
  // a test finds a record by what it holds, never by its place in the log.
  using standInRecord = std::vector<std::string>;
  bool standInsStarted(std::size_t count, const std::function<bool(const standInRecord&)>& match,
                       std::chrono::milliseconds timeout = hangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (standInStarts(match).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  std::vector<standInRecord> standInStarts(const std::function<bool(const standInRecord&)>& match) const {
    std::vector<standInRecord> found;
    for (auto& record : standInStarts()) {
      if (match(record)) found.push_back(std::move(record));
    }
    return found;
  }
  // The opening of the setup page: its address is the record's last field.
  static bool opensThePage(const standInRecord& record) {
    return record.back().rfind("http://127.0.0.1:47831/", 0) == 0;
  }
  static bool runsPowerShell(const standInRecord& record) { return record.front() == "powershell.exe"; }

  std::string standInLog, bin, local, roaming, appFolder, configPath, program;
  environmentChanges environment;
  std::vector<std::unique_ptr<runningProgram>> started;
};

}  // namespace tarvelo::test
