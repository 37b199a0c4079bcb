#include "atomic_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "faulty_fs.hpp"
#include "files.hpp"
#include "paths.hpp"
#include "power_cut_fs.hpp"

namespace tarvelo {
namespace {

class AtomicWriteTest : public test::tempFolderTest {
 protected:
  // Names left in the folder that begin like a temporary file.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& name : test::listNames(root)) {
      if (name.rfind(temporaryPrefix, 0) == 0) found.push_back(name);
    }
    return found;
  }
};

TEST_F(AtomicWriteTest, CreatesAndReplacesLeavingNoTemporaryFile) {
  const std::string path = at("config.json");
  ASSERT_TRUE(atomicWrite(nativeFileSystem(), path, "first"));
  EXPECT_EQ(test::readFile(path), "first");
  ASSERT_TRUE(atomicWrite(nativeFileSystem(), path, "second, longer"));
  EXPECT_EQ(test::readFile(path), "second, longer");
  ASSERT_TRUE(atomicWrite(nativeFileSystem(), path, ""));
  EXPECT_TRUE(test::exists(path));
  EXPECT_EQ(test::readFile(path), "");
  EXPECT_EQ(test::listNames(root), std::vector<std::string>{"config.json"});
  test::expectPermissions(path, 0600);
}

TEST_F(AtomicWriteTest, MissingFolderFailsAndCreatesNothing) {
  auto written = atomicWrite(nativeFileSystem(), paths::native::join({root, "none", "file"}), "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().notFound());
  EXPECT_TRUE(test::listNames(root).empty());
}

TEST_F(AtomicWriteTest, FolderAtTargetFailsAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(nativeFileSystem().createFolders(at("LEIA-ME.txt")));
  EXPECT_FALSE(atomicWrite(nativeFileSystem(), at("LEIA-ME.txt"), "x"));
  EXPECT_EQ(test::listNames(root), std::vector<std::string>{"LEIA-ME.txt"});
  EXPECT_TRUE(test::listNames(at("LEIA-ME.txt")).empty());
}

// Only Windows refuses to replace a file that another program holds open.
TEST_F(AtomicWriteTest, TargetHeldOpenKeepsItsContent) {
  const std::string path = at("orcamento-1042.pdf");
  test::writeFile(path, "old");
  auto hold = test::holdOpen(path);
  if (!hold) GTEST_SKIP() << "this platform replaces open files";
  EXPECT_FALSE(atomicWrite(nativeFileSystem(), path, "new"));
  hold.reset();
  EXPECT_EQ(test::readFile(path), "old");
  EXPECT_TRUE(temporaries().empty());
}

// A reader that shares delete (the search indexer, an antivirus scan, a
// sync client) does not stop a replace where the system renames by POSIX
// rules; where it refuses them, the replace does what MoveFileExW does,
// and never worse. Either way the file is old or new, and no temporary is
// left. (Wine refuses them; Linux replaces open files, and skips.)
TEST_F(AtomicWriteTest, AReaderThatSharesDeleteIsNoWorseThanBefore) {
  const std::string path = at("orcamento-1042.pdf");
  test::writeFile(path, "old");
  auto hold = test::holdOpen(path, test::sharing::readAndDelete);
  if (!hold) GTEST_SKIP() << "this platform replaces open files";
  const bool posixRefused = test::posixRenameRefused(at(""));
  const bool moveReplaces = test::moveReplacesWhileSharedForDelete(at(""));
  const outcome written = atomicWrite(nativeFileSystem(), path, "new");
  std::cout << "POSIX rename " << (posixRefused ? "refused" : "taken") << "; MoveFileExW "
            << (moveReplaces ? "replaces" : "does not replace") << " a file held sharing delete\n";
  EXPECT_EQ(written.ok(), !posixRefused || moveReplaces);
  hold.reset();
  EXPECT_EQ(test::readFile(path), written ? "new" : "old");
  EXPECT_TRUE(temporaries().empty());
}

// A quote's three files whose third fails to be renamed: the write has
// removed that file's temporary and flushed the folder before it answers,
// so no power cut after the answer brings the temporary back, and the two
// files written before have their new content.
TEST_F(AtomicWriteTest, AFailedWriteOfFilesLeavesNoTemporaryAfterAPowerCut) {
  const std::string folder = at("1042");
  ASSERT_TRUE(nativeFileSystem().createFolders(folder));
  for (const char* name : {"a.pdf", "b.json", "c.txt"}) test::writeFile(paths::native::join({folder, name}), "old");
  test::powerCutFileSystem cut(root);
  struct thirdReplaceFails final : forwardingFileSystem {
    using forwardingFileSystem::forwardingFileSystem;
    int replaces = 0;
    outcome replace(const std::string& from, const std::string& to) override {
      if (++replaces == 3) return error("injected");
      return forwardingFileSystem::replace(from, to);
    }
  } failing(cut);
  const folderFile files[] = {{"a.pdf", "new a"}, {"b.json", "new b"}, {"c.txt", "new c"}};
  const auto failed = atomicWriteFiles(failing, folder, files);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->file, 2u);
  const auto states = cut.statesAfter(cut.operations(), 48);
  ASSERT_FALSE(states.empty());
  for (const test::diskState& state : states) {
    for (const auto& [path, content] : state.entries) {
      EXPECT_NE(paths::native::base(path).rfind(temporaryPrefix, 0), 0u) << path << " came back; lost: " << state.lost;
    }
    EXPECT_EQ(state.entries.at(paths::native::join({folder, "a.pdf"})), "new a") << state.lost;
    EXPECT_EQ(state.entries.at(paths::native::join({folder, "b.json"})), "new b") << state.lost;
    EXPECT_EQ(state.entries.at(paths::native::join({folder, "c.txt"})), "old") << state.lost;
  }
}

TEST_F(AtomicWriteTest, AFaultAtAnyStepLeavesOldContentOrNew) {
  for (const bool existed : {true, false}) {
    const std::string path = at(existed ? "existing" : "fresh");
    // Until the fault is no longer reached: a fault in the clean-up of old
    // temporaries is no reason to fail, so success does not end the walk.
    for (int failAt = 1;; ++failAt) {
      ASSERT_LT(failAt, 20) << "atomicWrite never ran to its end";
      if (existed) test::writeFile(path, "old content");
      test::faultyFileSystem fs(failAt);
      const outcome written = atomicWrite(fs, path, "new content");
      if (written) {
        EXPECT_EQ(test::readFile(path), "new content") << failAt;
      } else if (existed) {
        EXPECT_EQ(test::readFile(path), "old content") << failAt;
      } else {
        EXPECT_FALSE(test::exists(path)) << failAt;
      }
      EXPECT_TRUE(temporaries().empty()) << "after a fault at call " << failAt;
      if (!fs.injected()) {
        EXPECT_TRUE(written.ok());
        break;
      }
      if (!existed) std::filesystem::remove(test::fsPath(path));
    }
  }
}

// Temporaries that a killed run left behind go with the next write into their
// folder, once they are old enough to belong to no write in flight.
TEST_F(AtomicWriteTest, LeftoverTemporariesGoWithTheNextWrite) {
  const auto age = [&](const std::string& name, std::chrono::seconds by) {
    const auto file = test::fsPath(at(name));
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - by);
  };
  const std::string stale = std::string(temporaryPrefix) + "1234567890";
  const std::string fresh = std::string(temporaryPrefix) + "42";
  const std::vector<std::string> notOurs = {std::string(temporaryPrefix) + "12a", std::string(temporaryPrefix),
                                            "x" + std::string(temporaryPrefix) + "7", "1042.pdf"};
  test::writeFile(at(stale), "torn");
  age(stale, std::chrono::seconds(staleTemporarySeconds + 5));
  test::writeFile(at(fresh), "in flight elsewhere");
  age(fresh, std::chrono::seconds(staleTemporarySeconds - 15));
  for (const auto& name : notOurs) {
    test::writeFile(at(name), "the user's");
    age(name, std::chrono::hours(2));
  }
  // A folder is never taken, however it is named (a fresh one: Windows sets
  // no time on a folder through std::filesystem).
  const std::string folderNamedLikeOne = std::string(temporaryPrefix) + "99";
  std::filesystem::create_directory(test::fsPath(at(folderNamedLikeOne)));

  ASSERT_TRUE(atomicWrite(nativeFileSystem(), at("config.json"), "{}"));
  std::vector<std::string> expected = notOurs;
  expected.insert(expected.end(), {fresh, folderNamedLikeOne, "config.json"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::listNames(root), expected);
}

}  // namespace
}  // namespace tarvelo
