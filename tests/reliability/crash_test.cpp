// The real program, ended without warning (SIGKILL on Linux, TerminateProcess
// on Windows) at random moments while the panel archives quotes of changing
// content, moves the root and marks folders. After every kill each quote
// file holds one complete edition that was sent, and config.json and
// archives.json parse.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "atomic_file.hpp"
#include "program_fixture.hpp"
#include "store.hpp"
#include "traffic.hpp"

namespace tarvelo {
namespace {

class CrashTest : public test::programTest {
 protected:
  // Hashes of every complete content sent, by quote number and file name.
  std::map<std::string, std::set<std::size_t>> sent;
  std::mutex sentMu;

  void remember(const test::quoteEdition& e) {
    std::lock_guard lock(sentMu);
    sent[e.number + "/orcamento-" + e.number + ".pdf"].insert(std::hash<std::string>{}(e.pdf));
    sent[e.number + "/orcamento-editavel.json"].insert(std::hash<std::string>{}(e.quote));
  }

  // Makes a leftover temporary look as old as one from a run long ago, so
  // that the next write into its folder takes it away.
  static void ageTemporary(const std::filesystem::path& file) {
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(file, now - std::chrono::seconds(staleTemporarySeconds + 60), ec);
  }
  static std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& name : test::listNames(folder)) {
      if (name.rfind(temporaryPrefix, 0) == 0) found.push_back(name);
    }
    return found;
  }

  struct findings {
    int files = 0;
    int temporaries = 0;
  };

  // Every file in every quote folder below `folder` is one complete edition.
  void checkQuoteFolders(const std::string& folder, findings& found) {
    if (!test::exists(folder)) return;
    for (const auto& quoteFolder : std::filesystem::directory_iterator(test::fsPath(folder))) {
      const std::string name = test::utf8(quoteFolder.path().filename());
      const std::string number = name.substr(0, name.find(' '));
      for (const auto& file : std::filesystem::directory_iterator(quoteFolder.path())) {
        const std::string fileName = test::utf8(file.path().filename());
        if (fileName.rfind(temporaryPrefix, 0) == 0) {
          ++found.temporaries;  // a write cut short; the file it was for is intact
          ageTemporary(file.path());
          continue;
        }
        const std::string content = test::readFile(test::utf8(file.path()));
        ++found.files;
        if (fileName == "LEIA-ME.txt") {
          EXPECT_EQ(content, test::readMeBytes) << name;
          continue;
        }
        std::lock_guard lock(sentMu);
        EXPECT_TRUE(sent[number + "/" + fileName].contains(std::hash<std::string>{}(content)))
            << name << "/" << fileName << " holds no complete edition (" << content.size() << " bytes)";
      }
    }
  }
};

TEST_F(CrashTest, KilledAtRandomMomentsLeavesEveryFileOldOrNew) {
  // Wine takes most of a second to start a process, so it gets fewer rounds.
  const bool wine = paths::native::windowsRules();
  const int rounds = wine ? 25 : 200;
  const int longestRunMs = wine ? 1500 : 400;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::cout << "seed " << seed << "\n";

  start({"--serve"});
  ASSERT_TRUE(serving());
  const std::string token = *tokenOnDisk();
  // Roots of the test's own, not the user's Documents (which Wine shares
  // between tests).
  const std::string rootA = at("Raiz A");
  const std::string rootB = at("Raiz B");
  auto moved = test::panelPost(token, "/settings", "{\"root\":" + test::jsonString(rootA) + "}");
  ASSERT_TRUE(moved && moved->status == 200);
  started.back()->end();

  std::atomic<std::uint64_t> edition{0};
  int archived = 0, rooted = 0, marked = 0;
  findings found;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    auto& child = start({"--serve"});
    ASSERT_TRUE(serving()) << "the program did not serve again after a kill";
    std::atomic<bool> going{true};
    std::atomic<int> done[3] = {0, 0, 0};
    std::thread panel([&, r = std::mt19937(random())]() mutable {
      // Each round starts at a random place in the cycle of four archives,
      // a root change and a folder mark, so that kills land in all three.
      for (unsigned step = r() % 6; going; ++step) {
        if (step % 6 == 4) {
          const std::string root = step % 12 == 4 ? rootB : rootA;
          auto reply = test::panelPost(token, "/settings", "{\"root\":" + test::jsonString(root) + "}");
          if (reply && reply->status == 200) ++done[1];
        } else if (step % 6 == 5) {
          const char* state = r() % 2 ? "cancelled" : "active";
          auto reply =
              test::panelPost(token, "/folder-state", std::string("{\"number\":\"Q0\",\"state\":\"") + state + "\"}");
          if (reply && reply->status == 200) ++done[2];
        } else {
          const auto e = test::editionOf("Q" + std::to_string(r() % 3), ++edition, 64 * 1024 + r() % (1 << 20));
          remember(e);
          auto reply = test::panelPost(token, "/archive", e.body);
          if (reply && reply->status == 200) ++done[0];
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % longestRunMs));
    child.end();
    going = false;
    panel.join();
    archived += done[0];
    rooted += done[1];
    marked += done[2];

    auto loaded = loadConfig(nativeFileSystem(), configPath, "unused");
    ASSERT_TRUE(loaded) << "config.json: " << loaded.error().message();
    EXPECT_EQ(loaded->Token, token);
    EXPECT_TRUE(loaded->Root == rootA || loaded->Root == rootB) << loaded->Root;
    const std::string index = paths::native::join({appFolder, "archives.json"});
    if (test::exists(index)) {
      auto entries = json::parse(test::readFile(index));
      ASSERT_TRUE(entries && entries->is_object()) << "archives.json does not parse";
      for (const auto& entry : entries->as_object()) EXPECT_TRUE(entry.value().is_string()) << entry.key();
    }
    checkQuoteFolders(rootA, found);
    checkQuoteFolders(rootB, found);
    if (HasFatalFailure()) return;
  }
  std::cout << rounds << " kills; " << archived << " archives, " << rooted << " root changes and " << marked
            << " folder marks answered 200; " << found.files << " file checks, " << found.temporaries
            << " temporary files left by cut writes\n";
  EXPECT_GT(archived, 0);

  // And the program goes on as before; the next write into each folder
  // takes away what cut writes left there.
  for (const auto& name : temporariesIn(appFolder)) ageTemporary(test::fsPath(paths::native::join({appFolder, name})));
  start({"--serve"});
  ASSERT_TRUE(serving());
  std::vector<std::string> written = {appFolder};
  for (const char* number : {"Q0", "Q1", "Q2"}) {
    const auto last = test::editionOf(number, ++edition, 4096);
    auto reply = test::panelPost(token, "/archive", last.body);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200u) << reply->body;
    auto answered = json::parse(reply->body);
    ASSERT_TRUE(answered);
    const std::string folder(answered->as_object().at("path").as_string());
    EXPECT_EQ(test::readFile(paths::native::join({folder, "orcamento-" + std::string(number) + ".pdf"})), last.pdf);
    written.push_back(folder);
  }
  auto settled = test::panelPost(token, "/settings", "{\"root\":" + test::jsonString(rootA) + "}");
  ASSERT_TRUE(settled && settled->status == 200);
  for (const auto& folder : written) EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{}) << folder;
}

}  // namespace
}  // namespace tarvelo
