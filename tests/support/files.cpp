#include "files.hpp"

#include "base64.hpp"
#include "json.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace tarvelo::test {

std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string jsonString(const std::string& text) {
  std::string out;
  json::appendQuoted(out, text);
  return out;
}

std::string standardBase64(std::string_view bytes) {
  std::string text = encodeBase64Url(bytes);
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text.push_back('=');
  return text;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(fsPath(path), ec));
}

std::vector<std::string> listNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder))) {
    names.push_back(utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
void removeTreeAt(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return;
  if (std::filesystem::is_directory(status)) {
    // Listed whole before anything goes, so that no listing is open on a
    // folder while its entries are removed.
    std::vector<std::filesystem::path> children;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      children.push_back(it->path());
    }
    for (const auto& child : children) removeTreeAt(child);
  }
  std::filesystem::remove(path, ec);
}
}  // namespace

void removeTree(const std::string& path) { removeTreeAt(fsPath(path)); }

void tempFolderTest::SetUp() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string("tarvelo-test-") + info->name() + "-" + std::to_string(random()) + "-" +
                           std::to_string(counter++);
  auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(folder);
  root = utf8(std::filesystem::canonical(folder));
}

void tempFolderTest::TearDown() {
  removeTree(root);
}

std::string tempFolderTest::at(const std::string& name) const { return utf8(fsPath(root) / fsPath(name)); }

void expectPermissions(const std::string& path, unsigned bits) {
  if (const auto actual = permissionBits(path)) {
    EXPECT_EQ(*actual, bits) << std::oct << path;
  }
}

}  // namespace tarvelo::test
