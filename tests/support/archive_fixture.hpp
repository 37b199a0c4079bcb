#pragma once
// The archive store over a temp folder: its file system, its index path and
// an archive root, and nothing of the HTTP layer above it; and the index as
// tests read and set it.

#include <optional>
#include <string>
#include <string_view>

#include "files.hpp"
#include "index.hpp"
#include "json_model.hpp"
#include "paths.hpp"
#include "store.hpp"

namespace tarvelo::test {

// Records `folder` for `number` in the store's index, as archiving records
// a folder: the index read, the entry set, the whole written back.
inline outcome recordFolder(const archiveStore& store, std::string_view number, std::string_view folder) {
  TRY_ASSIGN(indexFile index, indexFile::load(*store.files, store.indexPath));
  index.set(number, folder);
  return index.save(*store.files, store.indexPath);
}

class archiveTest : public tempFolderTest {
 protected:
  void SetUp() override {
    tempFolderTest::SetUp();
    archives.files = &nativeFileSystem();
    archives.indexPath = at("app/archives.json");
    archiveRoot = at("Orçamentos");
    ASSERT_TRUE(nativeFileSystem().createFolders(paths::native::dir(archives.indexPath)));
    ASSERT_TRUE(nativeFileSystem().createFolders(archiveRoot));
  }

  std::string indexText() const { return readFile(archives.indexPath); }
  void writeIndex(const std::string& text) const { writeFile(archives.indexPath, text); }
  // The index as written now, read by the model; empty without a file.
  indexEntries indexed() const {
    if (!std::filesystem::exists(fsPath(archives.indexPath))) return {};
    const auto entries = indexByModel(indexText());
    EXPECT_TRUE(entries) << indexText();
    return entries.value_or(indexEntries{});
  }
  std::string inRoot(const std::string& name) const { return paths::native::join({archiveRoot, name}); }
  void makeFolder(const std::string& path) const { ASSERT_TRUE(nativeFileSystem().createFolders(path)); }

  archiveStore archives;
  std::string archiveRoot;
};

}  // namespace tarvelo::test
