/*
 * Checks that atomicWrite either puts the whole new content at a path or leaves what was there,
 * with no temporary file left beside it. The tests work in a fresh folder and read results back
 * through the std::filesystem helpers, apart from the code under test. They go from plain writes,
 * through targets that cannot be written, to faults injected at one file system call after
 * another.
 */
#include "atomic_file.hpp"

#include <gtest/gtest.h>

#include "faulty_fs.hpp"
#include "files.hpp"
#include "paths.hpp"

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
  ASSERT_TRUE(atomicWrite(path, "first"));
  EXPECT_EQ(test::readFile(path), "first");
  ASSERT_TRUE(atomicWrite(path, "second, longer"));
  EXPECT_EQ(test::readFile(path), "second, longer");
  ASSERT_TRUE(atomicWrite(path, ""));
  // readFile gives an empty string for a missing file too, so existence is checked apart from the
  // content.
  EXPECT_TRUE(test::exists(path));
  EXPECT_EQ(test::readFile(path), "");
  EXPECT_EQ(test::listNames(root), std::vector<std::string>{"config.json"});
  test::expectPermissions(path, 0600);
}

TEST_F(AtomicWriteTest, MissingFolderFailsAndCreatesNothing) {
  auto written = atomicWrite(paths::native::join({root, "none", "file"}), "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.failure().notFound());
  EXPECT_TRUE(test::listNames(root).empty());
}

TEST_F(AtomicWriteTest, FolderAtTargetFailsAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(nativeFileSystem().createFolders(at("LEIA-ME.txt")));
  EXPECT_FALSE(atomicWrite(at("LEIA-ME.txt"), "x"));
  // The folder must survive the failed write, and the next check shows that nothing was moved into
  // it.
  EXPECT_EQ(test::listNames(root), std::vector<std::string>{"LEIA-ME.txt"});
  EXPECT_TRUE(test::listNames(at("LEIA-ME.txt")).empty());
}

// Only Windows refuses to replace a file that another program holds open.
TEST_F(AtomicWriteTest, TargetHeldOpenKeepsItsContent) {
  const std::string path = at("orcamento-1042.pdf");
  test::writeFile(path, "old");
  auto hold = test::holdOpen(path);
  if (!hold) GTEST_SKIP() << "this platform replaces open files";
  EXPECT_FALSE(atomicWrite(path, "new"));
  hold.reset();
  EXPECT_EQ(test::readFile(path), "old");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(AtomicWriteTest, AFaultAtAnyStepLeavesOldContentOrNew) {
  for (const bool existed : {true, false}) {
    const std::string path = at(existed ? "existing" : "fresh");
    if (existed) test::writeFile(path, "old content");
    bool succeeded = false;
    // failAt counts file system calls and file operations together, so each pass faults one call
    // later. The old content is not written again between passes: a failed pass must leave it for
    // the next.
    for (int failAt = 1; !succeeded; ++failAt) {
      ASSERT_LT(failAt, 20) << "atomicWrite never succeeded";
      test::faultyFileSystem fs(failAt);
      const status written = atomicWrite(fs, path, "new content");
      // This holds on the succeeding pass as well, so the loop must end with a write that
      // succeeded although one call failed.
      ASSERT_TRUE(fs.injected()) << "the loop ran past the last step at " << failAt;
      succeeded = written.ok();
      if (succeeded) {
        EXPECT_EQ(test::readFile(path), "new content") << failAt;
      } else if (existed) {
        EXPECT_EQ(test::readFile(path), "old content") << failAt;
      } else {
        EXPECT_FALSE(test::exists(path)) << failAt;
      }
      EXPECT_TRUE(temporaries().empty()) << "after a fault at call " << failAt;
    }
  }
}

}  // namespace
}  // namespace tarvelo
