/*
 * Runs loadConfig and saveConfig against real files in a temporary folder. The fixture only builds
 * a config path and a default root and creates neither, so a test either lets the calls make the
 * folder and file or first puts its own content at the path. The tests then check both the
 * returned result and what is left on disk. One test swaps the native file system for one that
 * fails at a chosen step.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include "faulty_fs.hpp"
#include "files.hpp"
#include "paths.hpp"

namespace tarvelo {
namespace {

class ConfigTest : public test::tempFolderTest {
 protected:
  void SetUp() override {
    tempFolderTest::SetUp();
    path = paths::native::join({root, "Tarvelo", "Arquivador", "config.json"});
    defaultRoot = paths::native::join({root, "Documents", "Tarvelo", "Orçamentos"});
  }
  std::string path;
  std::string defaultRoot;
};

// Plain ASCII ranges, so the locale has no say; '+', '/' and '=' are refused. An empty token
// passes, which is why the caller checks the length as well.
bool urlSafe(const std::string& token) {
  for (char c : token) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

TEST_F(ConfigTest, FirstStartCreatesTheFileAndLaterStartsReadIt) {
  auto first = loadConfig(nativeFileSystem(), path, defaultRoot);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Token.size(), 43u);
  EXPECT_TRUE(urlSafe(first->Token)) << first->Token;
  EXPECT_EQ(first->Root, defaultRoot);
  // A temporary left behind by the save would show up as a second name.
  EXPECT_EQ(test::listNames(paths::native::dir(path)), std::vector<std::string>{"config.json"});
  test::expectPermissions(paths::native::dir(path), 0700);
  test::expectPermissions(path, 0600);

  // The default differs this time: "/elsewhere" in Root would mean the stored root was ignored.
  auto second = loadConfig(nativeFileSystem(), path, "/elsewhere");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Token, first->Token);
  EXPECT_EQ(second->Root, defaultRoot);
  EXPECT_NE(loadConfig(nativeFileSystem(), at("other.json"), defaultRoot)->Token, first->Token);
}

TEST_F(ConfigTest, WritesTheFourDocumentedLines) {
  const std::string token(43, 'x');
  ASSERT_TRUE(saveConfig(nativeFileSystem(), path, token, "C:\\Users\\Ana\\Documents\\Tarvelo\\Orçamentos <&>"));
  EXPECT_EQ(test::readFile(path),
            "{\n"
            "  \"token\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\",\n"
            "  \"root\": \"C:\\\\Users\\\\Ana\\\\Documents\\\\Tarvelo\\\\Orçamentos \\u003c\\u0026\\u003e\"\n"
            "}");
}

TEST_F(ConfigTest, InvalidFilesAreRefusedAndLeftAlone) {
  const std::string token(43, 'a');
  const std::string good = "\"" + defaultRoot + "\"";
  // Tokens of 42 and 44 characters stand on either side of the accepted 43, and "C:Orçamentos"
  // names a drive but no absolute path. The empty text is a file that exists, so it is refused,
  // where a missing file would be created.
  static const std::vector<std::string> contents = {
      "{\"token\":\"" + std::string(42, 'a') + "\",\"root\":" + good + "}",
      "{\"token\":\"" + std::string(44, 'a') + "\",\"root\":" + good + "}",
      "{\"token\":\"" + token + "\",\"root\":\"Orçamentos\"}",
      "{\"token\":\"" + token + "\",\"root\":\"C:\"}",
      "{\"token\":\"" + token + "\",\"root\":\"C:Orçamentos\"}",
      "{\"token\":\"" + token + "\",\"root\":5}",
      "{\"token\":\"" + token + "\"}",
      "",
      "null",
      "[]",
      "not json",
      "\xef\xbb\xbf{\"token\":\"" + token + "\",\"root\":" + good + "}",
      // Two records, as an editor's bad paste leaves them.
      "{\"token\":\"" + token + "\",\"root\":" + good + "} {}",
  };
  ASSERT_TRUE(nativeFileSystem().createFolders(paths::native::dir(path)));
  for (const auto& content : contents) {
    test::writeFile(path, content);
    auto loaded = loadConfig(nativeFileSystem(), path, defaultRoot);
    ASSERT_FALSE(loaded) << content;
    EXPECT_EQ(loaded.error().message(), "Configuração inválida; não foi alterada.") << content;
    // Falling back to defaults here would overwrite a token already in use.
    EXPECT_EQ(test::readFile(path), content);
    EXPECT_EQ(test::listNames(paths::native::dir(path)), std::vector<std::string>{"config.json"});
  }
}

TEST_F(ConfigTest, AcceptsOtherOrderExtraMembersAndOtherCase) {
  const std::string token(43, 'b');
  // Both forms begin with a doubled separator, which must come back intact.
  const std::string networkRoot =
      paths::native::windowsRules() ? "\\\\servidor\\pasta\\Orçamentos" : "//servidor/pasta";
  std::string escapedRoot;
  // JSON needs each backslash doubled; the POSIX root has none and is copied as it is.
  for (char c : networkRoot) {
    if (c == '\\') escapedRoot += '\\';
    escapedRoot += c;
  }
  ASSERT_TRUE(nativeFileSystem().createFolders(paths::native::dir(path)));
  test::writeFile(path, "{\"extra\":[1],\"root\":\"" + escapedRoot + "\",\"Token\":\"" + token + "\"}");
  auto loaded = loadConfig(nativeFileSystem(), path, defaultRoot);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Token, token);
  EXPECT_EQ(loaded->Root, networkRoot);
}

TEST_F(ConfigTest, FailedFirstSaveLeavesNoFile) {
  // A fault may miss the save (a failed clean-up of old temporaries costs
  // nothing), so the walk goes on until the fault is no longer reached.
  for (int failAt = 1;; ++failAt) {
    // Bounds a loop that otherwise ends only with a round in which no fault was injected.
    ASSERT_LT(failAt, 20);
    // A round that succeeded despite its fault leaves a file, and the next one must be a first
    // start again. Removing a missing file is no error.
    std::filesystem::remove(test::fsPath(path));
    test::faultyFileSystem fs(failAt);
    auto loaded = loadConfig(fs, path, defaultRoot);
    if (!loaded) {
      // Whatever step failed, the next start finds no file and draws a new token.
      EXPECT_FALSE(test::exists(path)) << failAt;
    }
    if (!fs.injected()) {
      EXPECT_TRUE(loaded.ok());
      break;
    }
  }
  EXPECT_TRUE(test::exists(path));
}

// Taking this error for a missing file would start a first save over the folder; taking it for bad
// content would give the wrong message.
TEST_F(ConfigTest, OtherReadErrorsAreReturnedUnchanged) {
  ASSERT_TRUE(nativeFileSystem().createFolders(path));  // a folder where the file should be
  auto loaded = loadConfig(nativeFileSystem(), path, defaultRoot);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message(), "Configuração inválida; não foi alterada.");
  EXPECT_EQ(*nativeFileSystem().query(path), entryKind::folder);
}

}  // namespace
}  // namespace tarvelo
