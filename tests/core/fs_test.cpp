#include "fs.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "paths.hpp"

namespace tarvelo {
namespace {

using test::tempFolderTest;

// Which Windows errors mean "not there" and "already there": the rule by
// which a missing quote folder is told from one that cannot be read.
TEST(WindowsEntryTest, ErrorCodesHaveTheirKinds) {
  const struct {
    unsigned long code;
    errorKind kind;
  } cases[] = {
      {2, errorKind::notFound},   {3, errorKind::notFound},   {53, errorKind::notFound},
      {80, errorKind::alreadyExists}, {183, errorKind::alreadyExists},
      {5, errorKind::other},      {32, errorKind::other},     {33, errorKind::other},
      {0, errorKind::other},      {87, errorKind::other},     {1920, errorKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsErrorKind(c.code), c.kind) << c.code;
}

TEST(WindowsEntryTest, ReparseTagsDecideWhatIsPlain) {
  constexpr std::uint32_t folder = 0x10, device = 0x40, reparse = 0x400, archive = 0x20;
  constexpr std::uint32_t symlink = 0xA000000C, junction = 0xA0000003, wslLink = 0xA000001D, dedup = 0x80000013,
                          appAlias = 0x8000001B, unixSocket = 0x80000023, cloudFiles = 0x9000001A;
  static const struct {
    std::uint32_t attributes;
    std::uint32_t tag;
    entryKind kind;
  } cases[] = {
      {folder, 0, entryKind::folder},
      {archive, 0, entryKind::regularFile},
      {folder | reparse, symlink, entryKind::link},
      {archive | reparse, symlink, entryKind::link},
      {folder | reparse, junction, entryKind::link},
      {archive | reparse, wslLink, entryKind::link},
      // Cloud placeholders stand for no other name. As OneDrive's Files
      // On-Demand reports them in a synced Documents folder: a folder, a
      // file kept on the device, and an online-only file; then the family's
      // first and last tags.
      {folder | reparse, 0x9000701A, entryKind::folder},
      {0x420, 0x9000601A, entryKind::regularFile},
      {0x501620, 0x9000401A, entryKind::regularFile},
      {archive | reparse, cloudFiles, entryKind::regularFile},
      {archive | reparse, 0x9000F01A, entryKind::regularFile},
      // The family is the tags that differ only in bits 12 to 15: one bit
      // on each side of that nibble's lower edge.
      {archive | reparse, 0x9000101A, entryKind::regularFile},
      {archive | reparse, 0x9000081A, entryKind::other},
      {archive | reparse, 0x9000011A, entryKind::other},
      // Near the family but outside it; with the name-surrogate bit, a link.
      {archive | reparse, 0xB000001A, entryKind::link},
      {archive | reparse, 0x9000001B, entryKind::other},
      {archive | reparse, 0x9001001A, entryKind::other},
      {archive | reparse, dedup, entryKind::regularFile},
      {archive | reparse, appAlias, entryKind::other},
      {archive | reparse, unixSocket, entryKind::other},
      {archive | reparse, 0x80000099, entryKind::other},
      {device, 0, entryKind::other},
      {device | reparse, cloudFiles, entryKind::other},
      // What Wine shows for a Unix symlink, to a folder and to a file.
      {folder | reparse, 0, entryKind::link},
      {archive | reparse, 0, entryKind::link},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyWindowsEntry(c.attributes, c.tag), c.kind) << std::hex << c.attributes << " " << c.tag;
  }
}

class FileSystemTest : public tempFolderTest {
 protected:
  fileSystem& fs = nativeFileSystem();
};

TEST_F(FileSystemTest, QueryTellsEntriesApart) {
  test::writeFile(at("file.txt"), "x");
  ASSERT_TRUE(fs.createFolders(at("sub")));
  EXPECT_EQ(*fs.query(at("file.txt")), entryKind::regularFile);
  EXPECT_EQ(*fs.query(at("sub")), entryKind::folder);
  EXPECT_EQ(*fs.query(at("none")), entryKind::missing);
  // A missing parent, or a file where a parent should be, is "does not exist".
  EXPECT_EQ(*fs.query(at("none/x")), entryKind::missing);
  EXPECT_EQ(*fs.query(paths::native::join({at("file.txt"), "x"})), entryKind::missing);
}

// Wine reports success for a symbolic link and creates nothing; the link
// cases run where links can be made.
TEST_F(FileSystemTest, QueryDoesNotFollowLinks) {
  ASSERT_TRUE(fs.createFolders(at("real")));
  if (!test::makeFolderLink(at("real"), at("link"))) GTEST_SKIP() << "this platform cannot make links";
  EXPECT_EQ(*fs.query(at("link")), entryKind::link);
}

TEST_F(FileSystemTest, ReadFileReportsMissingAsNotFound) {
  test::writeFile(at("data"), std::string("a\0b\xff", 4));
  EXPECT_EQ(*fs.readFile(at("data")), std::string("a\0b\xff", 4));
  auto missing = fs.readFile(at("none"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().notFound());
  auto missingParent = fs.readFile(paths::native::join({at("none"), "x"}));
  ASSERT_FALSE(missingParent);
  EXPECT_TRUE(missingParent.error().notFound());
  ASSERT_TRUE(fs.createFolders(at("folder")));
  auto folder = fs.readFile(at("folder"));
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().notFound());
}

TEST_F(FileSystemTest, CreateFoldersMakesParentsPrivately) {
  const std::string deep = paths::native::join({root, "a", "b", "Orçamentos"});
  ASSERT_TRUE(fs.createFolders(deep));
  EXPECT_EQ(*fs.query(deep), entryKind::folder);
  EXPECT_TRUE(fs.createFolders(deep)) << "an existing folder is no error";
  for (const auto& folder : {at("a"), deep}) {
    test::expectPermissions(folder, 0700);
  }
  test::writeFile(at("file"), "x");
  EXPECT_FALSE(fs.createFolders(at("file")));
  EXPECT_FALSE(fs.createFolders(paths::native::join({at("file"), "below"})));
}

TEST_F(FileSystemTest, CreateExclusiveNeverReusesAName) {
  auto file = fs.createExclusive(at("new"));
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->write("abc"));
  ASSERT_TRUE((*file)->sync());
  ASSERT_TRUE((*file)->close());
  EXPECT_EQ(test::readFile(at("new")), "abc");
  test::expectPermissions(at("new"), 0600);
  auto again = fs.createExclusive(at("new"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), errorKind::alreadyExists);
  EXPECT_EQ(test::readFile(at("new")), "abc");
}

TEST_F(FileSystemTest, RenameNeverReplacesButReplaceDoes) {
  test::writeFile(at("a"), "A");
  test::writeFile(at("b"), "B");
  auto refused = fs.rename(at("a"), at("b"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errorKind::alreadyExists);
  EXPECT_EQ(test::readFile(at("b")), "B");

  ASSERT_TRUE(fs.createFolders(at("folder")));
  ASSERT_TRUE(fs.createFolders(at("empty")));
  EXPECT_FALSE(fs.rename(at("folder"), at("empty"))) << "an empty folder is replaced by no rename";
  ASSERT_TRUE(fs.rename(at("folder"), at("folder - CANCELADO")));
  EXPECT_EQ(*fs.query(at("folder - CANCELADO")), entryKind::folder);

  ASSERT_TRUE(fs.replace(at("a"), at("b")));
  EXPECT_EQ(test::readFile(at("b")), "A");
  EXPECT_FALSE(test::exists(at("a")));
  ASSERT_TRUE(fs.remove(at("b")));
  EXPECT_FALSE(test::exists(at("b")));
  ASSERT_TRUE(fs.removeFolder(at("empty")));
  EXPECT_FALSE(test::exists(at("empty")));
}

}  // namespace
}  // namespace tarvelo
