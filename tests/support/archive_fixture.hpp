#pragma once
// The archive store over a temp folder: its file system, its index path and
// an archive root, and nothing of the HTTP layer above it.

#include "archive.hpp"
#include "files.hpp"
#include "paths.hpp"

namespace tarvelo::test {

class archiveTest : public tempFolderTest {
 protected:
  void SetUp() override {
    tempFolderTest::SetUp();
    archives.indexPath = at("app/archives.json");
    root = at("Orçamentos");
    ASSERT_TRUE(nativeFileSystem().createFolders(paths::native::dir(archives.indexPath)));
    ASSERT_TRUE(nativeFileSystem().createFolders(root));
  }

  std::string indexText() const { return readFile(archives.indexPath); }
  void writeIndex(const std::string& text) const { writeFile(archives.indexPath, text); }
  std::string inRoot(const std::string& name) const { return paths::native::join({root, name}); }
  void makeFolder(const std::string& path) const { ASSERT_TRUE(nativeFileSystem().createFolders(path)); }

  archiveStore archives;
  std::string root;
};

}  // namespace tarvelo::test
