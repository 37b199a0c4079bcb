/*
 * The tests call resolveArchive and renameArchive on real folders that each test creates itself. A
 * test sets up the disk with makeFolder and, where it matters, the index with recordFolder, then
 * makes the call and compares the returned path or the error. The rename tests also check the
 * folders and the index afterwards, because the two must agree whether the call succeeds or fails.
 * To fail a chosen step, a test points archives.files at a faulty file system after its setup is
 * done.
 */
#include "store.hpp"

#include <gtest/gtest.h>

#include "archive_fixture.hpp"
#include "faulty_fs.hpp"

namespace tarvelo {
namespace {

class ResolveArchiveTest : public test::archiveTest {};

// The index entry decides when there is one; otherwise the bare number is looked up under the
// root. The steps build on each other, so their order matters.
TEST_F(ResolveArchiveTest, FindsTheFolderByIndexOrByTheActiveName) {
  const std::string notFound(test::folderNotFoundText);
  auto missing = archives.resolveArchive("1042", archiveRoot);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(errFolderNotFound));

  makeFolder(inRoot("1042"));
  EXPECT_EQ(*archives.resolveArchive("1042", archiveRoot), inRoot("1042"));

  // Without an index entry a suffixed folder is not searched for, even though it sits right under
  // the root.
  makeFolder(inRoot("7 - CANCELADO"));
  auto onlyActiveName = archives.resolveArchive("7", archiveRoot);
  ASSERT_FALSE(onlyActiveName);
  EXPECT_TRUE(onlyActiveName.error().is(errFolderNotFound));

  // The suffixed folder under the root still exists here, so getting this path back proves that
  // the entry wins over the root and may point outside it.
  const std::string elsewhere = at("D/Arquivo/7 - CANCELADO");
  makeFolder(elsewhere);
  ASSERT_TRUE(test::recordFolder(archives, "7", elsewhere));
  EXPECT_EQ(*archives.resolveArchive("7", archiveRoot), elsewhere);

  ASSERT_TRUE(test::recordFolder(archives, "8", ""));
  makeFolder(inRoot("8"));
  EXPECT_EQ(*archives.resolveArchive("8", archiveRoot), inRoot("8")) << "an empty entry falls back to the root";
}

TEST_F(ResolveArchiveTest, ErrorsAreExact) {
  const std::string inaccessible =
      "Não foi possível acessar a pasta do orçamento. Verifique as permissões e se ela é uma pasta válida.";
  // This folder exists, so the entry naming it below is refused for its path and not because
  // nothing is there.
  makeFolder(at("x/1042-old"));
  // A plain file in the folder's place must give the access error, not "not found".
  test::writeFile(inRoot("5"), "a file");
  const struct {
    std::string number;
    std::string entry;  // empty: no index entry
    std::string message;
  } cases[] = {
      {"12.5", "", "Número do orçamento inválido."},
      {"con", "", "Número do orçamento inválido."},
      {"1042", at("x/1042-old"), "Caminho registrado inválido."},
      {"1043", "relative/1043", "Caminho registrado inválido."},
      // Cut at its NUL, this entry would name the existing folder x.
      {"1044", at("x") + std::string(1, '\0') + "/1044", "Caminho registrado inválido."},
      {"5", "", inaccessible},
  };
  for (const auto& c : cases) {
    if (!c.entry.empty()) {
      ASSERT_TRUE(test::recordFolder(archives, c.number, c.entry));
    }
    auto resolved = archives.resolveArchive(c.number, archiveRoot);
    ASSERT_FALSE(resolved) << c.number;
    EXPECT_EQ(resolved.error().message(), c.message) << c.number;
    // Callers tell a missing folder from other failures by this code, so none of these errors may
    // carry it.
    EXPECT_FALSE(resolved.error().is(errFolderNotFound));
  }
  // This replaces the entries recorded in the loop. An empty array is valid JSON but must be
  // reported as unreadable; taken for an empty index, it would give errFolderNotFound for 1042.
  writeIndex("[]");
  auto damaged = archives.resolveArchive("1042", archiveRoot);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "O índice local de pastas não pôde ser lido.");
}

// Wine cannot make links; this runs where links can be made.
TEST_F(ResolveArchiveTest, ALinkIsNoFolder) {
  makeFolder(at("target"));
  if (!test::makeFolderLink(at("target"), inRoot("1042"))) GTEST_SKIP() << "this platform cannot make links";
  auto resolved = archives.resolveArchive("1042", archiveRoot);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message(),
            "Não foi possível acessar a pasta do orçamento. Verifique as permissões e se ela é uma pasta válida.");
}

// Where the file system ignores case, opening AB1 would reach ab1, so existence alone is not
// enough: the name on disk must match exactly.
TEST_F(ResolveArchiveTest, AnotherQuotesFolderInAnotherCaseIsNotFound) {
  makeFolder(inRoot("ab1"));
  auto resolved = archives.resolveArchive("AB1", archiveRoot);
  ASSERT_FALSE(resolved);
  EXPECT_TRUE(resolved.error().is(errFolderNotFound));
}

class RenameArchiveTest : public test::archiveTest {
 protected:
  // Hides the fixture's method of the same name, hence the qualified call. A number without an
  // entry makes at() fail instead of returning an empty path.
  std::string indexed(const std::string& number) { return archiveTest::indexed().at(number); }
};

// All nine pairs of current suffix and requested state. DELETADO is final: asking for it again
// succeeds, while any other state is refused.
TEST_F(RenameArchiveTest, FollowsTheStateTable) {
  const std::string refusedDeleted = "Esta pasta já foi marcada como DELETADO e não será reclassificada.";
  const struct {
    std::string from;  // suffix of the existing folder
    folderState state;
    // Refused rows repeat the starting suffix here, so the checks after the call also prove that
    // nothing moved.
    std::string to;  // suffix afterwards; empty message means success
    std::string message;
  } cases[] = {
      {"", folderState::active, "", ""},
      {"", folderState::cancelled, " - CANCELADO", ""},
      {"", folderState::deleted, " - DELETADO", ""},
      {" - CANCELADO", folderState::active, "", ""},
      {" - CANCELADO", folderState::cancelled, " - CANCELADO", ""},
      {" - CANCELADO", folderState::deleted, " - DELETADO", ""},
      {" - DELETADO", folderState::active, " - DELETADO", refusedDeleted},
      {" - DELETADO", folderState::cancelled, " - DELETADO", refusedDeleted},
      {" - DELETADO", folderState::deleted, " - DELETADO", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A number of its own for each row, q1 to q9, keeps folders and entries of earlier rows from
    // colliding with later ones.
    const std::string number = "q" + std::to_string(++n);
    const std::string from = inRoot(number + c.from);
    makeFolder(from);
    ASSERT_TRUE(test::recordFolder(archives, number, from));
    auto renamed = archives.renameArchive(number, c.state, archiveRoot);
    const std::string to = inRoot(number + c.to);
    if (c.message.empty()) {
      ASSERT_TRUE(renamed) << number << c.from << " -> " << static_cast<int>(c.state) << ": "
                           << renamed.error().message();
      EXPECT_EQ(*renamed, to);
    } else {
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error().message(), c.message);
    }
    EXPECT_TRUE(test::exists(to));
    // The old name survives only if it is also the new one. Row four goes from "q4 - CANCELADO" to
    // "q4", so the first must be gone; row five keeps its name, so it must remain.
    EXPECT_EQ(test::exists(from), from == to);
    EXPECT_EQ(indexed(number), to);
  }
}

// No folder exists for either number, so the first error shows that the number is checked before
// the lookup.
TEST_F(RenameArchiveTest, AnInvalidNumberComesBeforeTheFolder) {
  auto invalid = archives.renameArchive("not valid!", folderState::cancelled, archiveRoot);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Número do orçamento inválido.");
  auto missing = archives.renameArchive("1042", folderState::cancelled, archiveRoot);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(errFolderNotFound));
}

TEST_F(RenameArchiveTest, NoChangeTouchesNothing) {
  makeFolder(inRoot("1042"));
  EXPECT_EQ(*archives.renameArchive("1042", folderState::active, archiveRoot), inRoot("1042"));
  EXPECT_FALSE(test::exists(archives.indexPath)) << "no change records nothing";
}

// The folder is found by its bare number, which stops working once it has a suffix. The rename
// must therefore record the new path, or the next lookup would miss it.
TEST_F(RenameArchiveTest, FallbackFolderGetsAnIndexEntry) {
  makeFolder(inRoot("1042"));
  EXPECT_EQ(*archives.renameArchive("1042", folderState::cancelled, archiveRoot), inRoot("1042 - CANCELADO"));
  EXPECT_EQ(indexed("1042"), inRoot("1042 - CANCELADO"));
}

TEST_F(RenameArchiveTest, NeverReplacesAnExistingTarget) {
  makeFolder(inRoot("1042"));
  makeFolder(inRoot("1042 - CANCELADO"));
  // The file tells the original target from a replaced or merged one, which a check for existence
  // could not.
  test::writeFile(paths::native::join({inRoot("1042 - CANCELADO"), "mine.txt"}), "keep");
  ASSERT_TRUE(test::recordFolder(archives, "1042", inRoot("1042")));
  auto renamed = archives.renameArchive("1042", folderState::cancelled, archiveRoot);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(),
            "Já existe uma pasta com o nome de destino, ou não foi possível verificá-la. Nenhuma pasta foi "
            "substituída.");
  EXPECT_TRUE(test::exists(inRoot("1042")));
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("1042 - CANCELADO"), "mine.txt"})), "keep");
  EXPECT_EQ(indexed("1042"), inRoot("1042"));
}

TEST_F(RenameArchiveTest, UnwritableIndexRollsTheRenameBack) {
  makeFolder(inRoot("1042"));
  ASSERT_TRUE(test::recordFolder(archives, "1042", inRoot("1042")));
  const std::string before = indexText();
  // Created after recordFolder, so the first replace it counts is the index write that follows the
  // folder's rename.
  auto fs = test::faultyFileSystem::failingOperation("replace", 1);
  archives.files = &fs;
  auto renamed = archives.renameArchive("1042", folderState::cancelled, archiveRoot);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(), "Não foi possível registrar o novo caminho. O nome anterior foi mantido.");
  EXPECT_TRUE(test::exists(inRoot("1042")));
  EXPECT_FALSE(test::exists(inRoot("1042 - CANCELADO")));
  EXPECT_EQ(indexText(), before);
}

TEST_F(RenameArchiveTest, FailedRollBackNamesTheNewPath) {
  makeFolder(inRoot("1042"));
  // The first rename succeeds, the index write fails, and the second rename, which would restore
  // the old name, fails too.
  auto fs = test::faultyFileSystem::failingOperations({{"replace", 1}, {"rename", 2}});
  archives.files = &fs;
  auto renamed = archives.renameArchive("1042", folderState::cancelled, archiveRoot);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(), "A pasta foi renomeada para " + inRoot("1042 - CANCELADO") +
                                           ", mas o índice não pôde ser atualizado. Verifique-a no Explorador.");
  EXPECT_TRUE(test::exists(inRoot("1042 - CANCELADO")));
}

TEST_F(RenameArchiveTest, FailedRenameChangesNothing) {
  makeFolder(inRoot("1042"));
  // The rename comes before the index write, so failing it must leave no index file behind.
  auto fs = test::faultyFileSystem::failingOperation("rename", 1);
  archives.files = &fs;
  auto renamed = archives.renameArchive("1042", folderState::deleted, archiveRoot);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(),
            "Não foi possível renomear a pasta. Feche arquivos em uso e verifique as permissões do Windows.");
  EXPECT_TRUE(test::exists(inRoot("1042")));
  EXPECT_FALSE(test::exists(archives.indexPath));
}

}  // namespace
}  // namespace tarvelo
