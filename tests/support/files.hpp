#pragma once
// Test helpers for files, on std::filesystem so that they never share a
// fault with the code under test. Paths are UTF-8 strings, as in the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::test {

std::filesystem::path fsPath(const std::string& utf8);
std::string utf8(const std::filesystem::path& path);

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// Removes a folder and all it holds, or a file, never following a link;
// whatever cannot be removed stays. In place of std::filesystem::remove_all,
// whose recursive walk in the MinGW build's library now and then destroys
// one of its own paths twice under Wine: a page fault in a test's clean-up,
// about once in some hundreds of runs on a loaded machine.
void removeTree(const std::string& path);
// The names in `folder`, sorted.
std::vector<std::string> listNames(const std::string& folder);

// What the program writes, written out here apart from it, so that a test
// that expects one of these never takes its expected value from the code
// under test.
// `text` as a JSON string, by the program's escape rule.
std::string jsonString(const std::string& text);
// An archives.json of these entries, in byte order, as the program lays it out.
std::string indexFileText(const std::map<std::string, std::string>& entries);
// A config.json, as the program lays it out.
std::string configFileText(const std::string& token, const std::string& root);
// The read-me in every quote's folder.
inline constexpr std::string_view readMeBytes =
    "Tarvelo\r\n"
    "Para editar, importe orcamento-editavel.json no painel. Este JSON contém custos internos e dados pessoais. "
    "Envie ao cliente apenas o PDF. Repetir o arquivamento atualiza estes arquivos.\r\n";
// The answer's message for a quote whose folder is nowhere to be found.
inline constexpr std::string_view folderNotFoundText =
    "A pasta deste orçamento não foi encontrada neste computador. Arquive-o primeiro ou verifique se a pasta "
    "foi movida ou excluída.";

// `bytes` in standard Base64 with padding, as a browser's btoa writes it.
std::string standardBase64(std::string_view bytes);

// A fresh, empty folder per test, removed afterwards.
class tempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // `name` inside the test's folder.
  std::string at(const std::string& name) const;
  std::string root;
};

// Platform hooks, one unit per platform.

// Holds `path` open the way a viewer does that blocks replacing it.
class openHold {
 public:
  virtual ~openHold() = default;
};
// How a holder shares the file: read only, as a PDF viewer does, or read
// and delete, as the search indexer, an antivirus scan or a sync client do.
enum class sharing { read, readAndDelete };
// nullptr where the platform lets a file be replaced while it is open.
std::unique_ptr<openHold> holdOpen(const std::string& path, sharing shared = sharing::read);

// Windows only, each with files of its own in `folder`: whether the system
// refuses a rename by POSIX rules through a file's handle
// (SetFileInformationByHandle with FileRenameInfoEx), and whether
// MoveFileExW replaces a file that a reader holds open sharing delete.
bool posixRenameRefused(const std::string& folder);
bool moveReplacesWhileSharedForDelete(const std::string& folder);

// The permission bits of `path`; none where the platform has none.
std::optional<unsigned> permissionBits(const std::string& path);

// Expects `path` to carry exactly `bits`, where the platform has them.
void expectPermissions(const std::string& path, unsigned bits);

// Creates a symbolic link; false where the platform cannot make one.
bool makeFolderLink(const std::string& target, const std::string& link);

}  // namespace tarvelo::test
