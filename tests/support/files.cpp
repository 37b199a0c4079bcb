/*
 * Gives tests their own file access and their own copies of the text the program should write.
 * Paths pass through fsPath and utf8 at the border with std::filesystem, so callers handle only
 * UTF-8 strings. The index and config builders lay out their text around jsonString, which relies
 * on characterLength to tell valid UTF-8 from stray bytes. tempFolderTest ties it together: SetUp
 * makes a folder, at() names paths in it and TearDown removes the tree.
 */
#include "files.hpp"

#include "base64.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace tarvelo::test {

std::filesystem::path fsPath(const std::string& utf8) {
  // The char8_t string marks the bytes as UTF-8; a path built from plain char would be read in the
  // platform's narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

// The length of the UTF-8 character that begins at `at`, or 0 when the
// bytes there are none (a stray, overlong or cut sequence, or a surrogate).
std::size_t characterLength(std::string_view text, std::size_t at) {
  // Past the end this gives 0, which lies outside each continuation range below, so a cut sequence
  // is refused without a separate length check.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  if (in(lead, 0xC2, 0xDF)) return in(byte(at + 1), 0x80, 0xBF) ? 2 : 0;
  unsigned low = 0x80, high = 0xBF;
  std::size_t length = 0;
  if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    // Four lead bytes narrow the range of the second byte. E0 80 80 is overlong and fails because
    // 80 is below A0; ED A0 80 would be a surrogate and fails because A0 is above 9F. F0 and F4
    // likewise shut out overlong forms and values above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!in(byte(at + 1), low, high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in(byte(at + i), 0x80, 0xBF)) return 0;
  }
  return length;
}

}  // namespace

// Written apart from the program's writer, by its rule: the named escapes,
// \u00XX for other control bytes and for `<`, `>` and `&`, \u2028 and
// \u2029, U+FFFD for each byte that begins no UTF-8 character, and every
// other character as it is.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t length = characterLength(text, at);
    if (length == 0) {
      out += "\\ufffd";
      // Only one byte is skipped, so a cut E2 80 at the end of the text gives two replacement
      // characters, not one.
      ++at;
      continue;
    }
    const std::string_view character = std::string_view(text).substr(at, length);
    at += length;
    if (b == '"') {
      out += "\\\"";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == '<' || b == '>' || b == '&') {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", b);
      out += code;
    } else if (character == "\xe2\x80\xa8") {
      out += "\\u2028";
    } else if (character == "\xe2\x80\xa9") {
      out += "\\u2029";
    } else {
      out += character;
    }
  }
  return out + "\"";
}

std::string indexFileText(const std::map<std::string, std::string>& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{";
  for (const auto& [number, folder] : entries) {
    // A size of 1 means that only the opening brace is there, so the first entry gets no comma.
    out += out.size() == 1 ? "\n  " : ",\n  ";
    out += jsonString(number) + ": " + jsonString(folder);
  }
  return out + "\n}";
}

std::string configFileText(const std::string& token, const std::string& root) {
  return "{\n  \"token\": " + jsonString(token) + ",\n  \"root\": " + jsonString(root) + "\n}";
}

// Swaps the two letters in which the alphabets differ, then pads to a multiple of four: the single
// byte FF gives "/w==".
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
  // A failure here returns from this helper only; the calling test is marked as failed but runs
  // on.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened reads as an empty string, so a test that expects empty content must
// also check exists().
std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(fsPath(path), ec));
}

std::vector<std::string> listNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder))) {
    names.push_back(utf8(entry.path().filename()));
  }
  // Directory order is unspecified; sorting lets tests compare the result with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
void removeTreeAt(const std::filesystem::path& path) {
  std::error_code ec;
  // A link to a folder is not reported as a directory here, so the link itself is removed and its
  // target is left alone.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return;
  if (std::filesystem::is_directory(status)) {
    // Listed whole before anything goes, so that no listing is open on a
    // folder while its entries are removed.
    std::vector<std::filesystem::path> children;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      children.push_back(it->path());
    }
    // Children go first because remove deletes only empty folders. If a child stays, the removal
    // of its parent fails into ec without throwing.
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
  // The random number keeps test processes running side by side apart, and the counter keeps tests
  // within one process apart.
  const std::string name = std::string("tarvelo-test-") + info->name() + "-" + std::to_string(random()) + "-" +
                           std::to_string(counter++);
  auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(folder);
  // canonical needs an existing path, so the folder is created first.
  root = utf8(std::filesystem::canonical(folder));
}

// Uses this class's own root even for a derived fixture such as archiveTest, whose member of the
// same name hides it.
void tempFolderTest::TearDown() {
  removeTree(root);
}

std::string tempFolderTest::at(const std::string& name) const { return utf8(fsPath(root) / fsPath(name)); }

// Where permissionBits gives none, nothing is compared and the check passes.
void expectPermissions(const std::string& path, unsigned bits) {
  if (const auto actual = permissionBits(path)) {
    EXPECT_EQ(*actual, bits) << std::oct << path;
  }
}

}  // namespace tarvelo::test
