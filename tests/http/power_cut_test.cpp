// A power cut after any file-system operation of one day's requests: the
// first start, a new quote under a root that does not exist yet, the same
// quote again, a cancel, a reactivation, a new root and a quote there. What
// the cut may leave is built from the record of what reached the disk (see
// power_cut_fs.hpp), and each state is checked on its own copy of the tree:
// files are whole, and nothing that was answered as done is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "application.hpp"
#include "application_fixture.hpp"
#include "atomic_file.hpp"
#include "config.hpp"
#include "files.hpp"
#include "json.hpp"
#include "paths.hpp"
#include "power_cut_fs.hpp"
#include "store.hpp"

namespace tarvelo {
namespace {

using test::jsonString;

std::string pdfOf(const std::string& number, int edition) {
  return "%PDF-1.7 orçamento " + number + " edição " + std::to_string(edition);
}
std::string quoteOf(const std::string& number, int edition) {
  return "{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"" + number +
         "\",\"edicao\":" + std::to_string(edition) + "}}";
}

// What the program had answered as done when the power went.
struct world {
  std::optional<config> cfg;
  std::map<std::string, std::string> folders;  // quote number to its folder
  std::map<std::string, int> editions;         // quote number to its edition
};

// One request of the day: its operations, and the world once it is done.
struct step {
  std::string name;
  std::size_t begin = 0, end = 0;
  world after;
};

class PowerCutTest : public test::tempFolderTest {
 protected:
  void SetUp() override {
    tempFolderTest::SetUp();
    live = at("live");
    // What a new user's machine has before the first start.
    std::filesystem::create_directories(test::fsPath(paths::native::join({live, "home", "Documents"})));
    std::filesystem::create_directories(test::fsPath(paths::native::join({live, "local"})));
    appFolder = paths::native::join({live, "local", "Tarvelo", "Arquivador"});
    defaultRoot = paths::native::join({live, "home", "Documents", "Tarvelo", "Orçamentos"});
    newRoot = paths::native::join({live, "home", "Novo", "Orçamentos"});
  }

  answer post(application& app, const std::string& target, const std::string& body) {
    return test::serveWhole(app, test::panelPostHead(app, target, body.size()), body);
  }
  static std::string archiveBody(const std::string& number, int edition) {
    return "{\"number\":\"" + number + "\",\"pdf\":\"" + test::standardBase64(pdfOf(number, edition)) +
           "\",\"quote\":" + quoteOf(number, edition) + "}";
  }

  // `path` below the live tree, as it lies in a state's copy.
  std::string inState(const std::string& path) const {
    return stateRoot + path.substr(paths::native::clean(live).size());
  }

  // The failures of one state, empty when it holds. `known` is set when the
  // state is the one known limit: a cut between a folder's rename and the
  // index's update, which leaves the index naming the folder's old name.
  std::vector<std::string> check(const world& done, const step* inFlight, bool& known) {
    std::vector<std::string> failures;
    known = false;
    const std::string configPath = inState(paths::native::join({appFolder, "config.json"}));
    const std::string indexPath = inState(paths::native::join({appFolder, "archives.json"}));
    if (test::exists(configPath)) {
      auto loaded = loadConfig(nativeFileSystem(), configPath, "/unused");
      if (!loaded) {
        failures.push_back("config.json is damaged: " + test::readFile(configPath));
      } else if (done.cfg || inFlight) {
        const config& expected = done.cfg ? *done.cfg : *inFlight->after.cfg;
        const bool rootOk = loaded->Root == expected.Root ||
                            (inFlight && inFlight->after.cfg && loaded->Root == inFlight->after.cfg->Root);
        if (loaded->Token != expected.Token || !rootOk) failures.push_back("config.json holds another config");
      }
    } else if (done.cfg) {
      failures.push_back("config.json, written at the first start, is gone");
    }

    test::indexEntries index;
    if (test::exists(indexPath)) {
      const auto read = test::indexByModel(test::readFile(indexPath));
      if (!read || !indexFile::load(nativeFileSystem(), indexPath)) {
        failures.push_back("archives.json is damaged: " + test::readFile(indexPath));
      } else {
        index = *read;
      }
    }
    for (const auto& [number, folder] : done.folders) {
      const auto entry = index.find(number);
      const std::string next =
          inFlight && inFlight->after.folders.count(number) ? inFlight->after.folders.at(number) : folder;
      if (entry == index.end()) {
        failures.push_back("the index lost quote " + number);
        continue;
      }
      if (entry->second != folder && entry->second != next)
        failures.push_back("the index names another folder for " + number);
      const bool renaming = next != folder;
      if (renaming && entry->second == folder && !test::exists(inState(folder)) && test::exists(inState(next))) {
        known = true;
      }
    }
    // Every folder the index names exists and holds the three whole files.
    std::set<std::string> sentPdfs, sentQuotes;
    for (const auto& [number, edition] : inFlight ? inFlight->after.editions : done.editions) {
      for (int e = 1; e <= edition; ++e) {
        sentPdfs.insert(pdfOf(number, e));
        sentQuotes.insert(quoteOf(number, e));
      }
    }
    for (const auto& [number, folder] : index) {
      const std::string copy = inState(folder);
      if (!test::exists(copy)) {
        if (!known) failures.push_back("the index names a missing folder: " + number);
        continue;
      }
      const std::string files[] = {"orcamento-" + number + ".pdf", "orcamento-editavel.json", "LEIA-ME.txt"};
      for (const std::string& name : files) {
        const std::string path = paths::native::join({copy, name});
        if (!test::exists(path)) failures.push_back("quote " + number + " lost " + name);
      }
    }
    // The acknowledged quotes' folders hold their last edition, or the one
    // in flight; every quote file anywhere is one whole edition.
    for (const auto& [number, folder] : done.folders) {
      const std::string next =
          inFlight && inFlight->after.folders.count(number) ? inFlight->after.folders.at(number) : folder;
      const std::string copy = test::exists(inState(folder)) ? inState(folder) : inState(next);
      const int last = done.editions.at(number);
      const int newer = inFlight && inFlight->after.editions.count(number) ? inFlight->after.editions.at(number) : last;
      const std::string pdf = paths::native::join({copy, "orcamento-" + number + ".pdf"});
      const std::string quote = paths::native::join({copy, "orcamento-editavel.json"});
      if (!test::exists(pdf) ||
          (test::readFile(pdf) != pdfOf(number, last) && test::readFile(pdf) != pdfOf(number, newer))) {
        failures.push_back("the acknowledged PDF of " + number + " is gone or old");
      }
      if (!test::exists(quote) ||
          (test::readFile(quote) != quoteOf(number, last) && test::readFile(quote) != quoteOf(number, newer))) {
        failures.push_back("the acknowledged editable copy of " + number + " is gone or old");
      }
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::fsPath(stateRoot))) {
      if (!entry.is_regular_file()) continue;
      const std::string name = test::utf8(entry.path().filename());
      const std::string content = test::readFile(test::utf8(entry.path()));
      if (name.rfind(temporaryPrefix, 0) == 0 || name == "config.json" || name == "archives.json") continue;
      const bool whole = name == "LEIA-ME.txt"               ? content == test::readMeBytes
                         : name == "orcamento-editavel.json" ? sentQuotes.count(content) != 0
                                                             : sentPdfs.count(content) != 0;
      if (!whole) failures.push_back(name + " is torn: " + content);
    }
    return failures;
  }

  std::string live, appFolder, defaultRoot, newRoot, stateRoot;
};

TEST_F(PowerCutTest, EveryStateKeepsWhatWasAnsweredAndEveryFileWhole) {
  test::powerCutFileSystem fs(live);
  std::vector<step> steps;
  world now;
  const auto run = [&](const std::string& name, const std::function<void()>& act) {
    step s;
    s.name = name;
    s.begin = fs.operations();
    act();
    s.end = fs.operations();
    s.after = now;
    steps.push_back(s);
  };

  application app;
  app.configPath = paths::native::join({appFolder, "config.json"});
  app.indexPath = paths::native::join({appFolder, "archives.json"});
  app.files = &fs;
  run("first start", [&] {
    auto loaded = loadConfig(fs, app.configPath, defaultRoot);
    ASSERT_TRUE(loaded) << loaded.error().message();
    app.cfg = *loaded;
    now.cfg = *loaded;
  });
  const auto archive = [&](const std::string& number, int edition) {
    const answer reply = post(app, "/archive", archiveBody(number, edition));
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const std::string folder = paths::native::join({app.cfg.Root, number});
    ASSERT_EQ(reply.body, "{\"path\":" + jsonString(now.folders.count(number) ? now.folders[number] : folder) + "}\n");
    now.folders.try_emplace(number, folder);
    now.editions[number] = edition;
  };
  const auto mark = [&](const std::string& state, const std::string& suffix) {
    const answer reply = post(app, "/folder-state", "{\"number\":\"1042\",\"state\":\"" + state + "\"}");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    now.folders["1042"] = paths::native::join({app.cfg.Root, "1042" + suffix});
  };
  run("a new quote under a missing root", [&] { archive("1042", 1); });
  run("the same quote again", [&] { archive("1042", 2); });
  run("a cancel", [&] { mark("cancelled", " - CANCELADO"); });
  run("a reactivation", [&] { mark("active", ""); });
  run("a new root", [&] {
    const answer reply = post(app, "/settings", "{\"root\":" + jsonString(newRoot) + "}");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    now.cfg->Root = newRoot;
  });
  run("a new quote there", [&] { archive("2001", 1); });
  ASSERT_FALSE(HasFailure());

  stateRoot = at("state");
  std::size_t states = 0, knownLimit = 0, failed = 0;
  for (std::size_t cut = 0; cut <= fs.operations(); ++cut) {
    world done;
    const step* inFlight = nullptr;
    for (const step& s : steps) {
      if (s.end <= cut) done = s.after;
      if (s.begin <= cut && cut < s.end) inFlight = &s;
    }
    for (const test::diskState& state : fs.statesAfter(cut, 48)) {
      ++states;
      test::removeTree(stateRoot);
      std::filesystem::create_directories(test::fsPath(stateRoot));
      fs.materialize(state, stateRoot);
      bool known = false;
      const auto failures = check(done, inFlight, known);
      if (known && failures.empty()) ++knownLimit;
      if (failures.empty()) continue;
      if (++failed <= 3) {
        std::string all;
        for (const auto& f : failures) all += "\n  " + f;
        ADD_FAILURE() << "power cut after operation " << (cut == 0 ? "none" : fs.describe(cut - 1)) << ", during "
                      << (inFlight ? inFlight->name : "no request") << "; the cut "
                      << (state.lost.empty() ? "lost nothing" : state.lost) << all;
      }
    }
  }
  EXPECT_EQ(failed, 0u) << "of " << states << " states";
  // The known limit exists, and it is no more than that case.
  EXPECT_GT(knownLimit, 0u);
  std::cout << states << " states after " << fs.operations() << " operations; " << knownLimit
            << " leave the index naming a renamed folder's old name\n";
}

}  // namespace
}  // namespace tarvelo
