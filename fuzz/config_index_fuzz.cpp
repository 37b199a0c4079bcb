// config.json and archives.json as the user may have edited them: reading
// never crashes, and whatever is accepted is written back and read again
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "application.hpp"
#include "config.hpp"

using tarvelo::archiveMap;

namespace {
const std::string& folder() {
  static const std::string path = [] {
    auto p = std::filesystem::temp_directory_path() / ("tarvelo-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return path;
}
void write(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string configPath = folder() + "/config.json";
  write(configPath, text);
  if (auto loaded = tarvelo::loadConfig(configPath, "/default")) {
    if (!tarvelo::saveConfig(configPath, loaded->Token, loaded->Root)) std::abort();
    auto again = tarvelo::loadConfig(configPath, "/default");
    if (!again || again->Token != loaded->Token || again->Root != loaded->Root) std::abort();
  }
  tarvelo::application app;
  app.configPath = configPath;
  app.indexPath = folder() + "/archives.json";
  write(app.indexPath, text);
  auto index = app.archives().archiveIndex();
  const auto fileText = [&] {
    std::ifstream in(app.indexPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  if (!index) {
    // What the reader refuses, the lookup of every request refuses too.
    if (app.archives().rememberArchive("1", "/x/1")) std::abort();
    return 0;
  }
  // Whatever the text's form, the file ends as the layout of its entries
  // with the new one set. An entry set to what the index already holds is
  // not written again, which shows that the lookup found what the reader
  // reads.
  auto expect = [&](archiveMap entries, const std::string& number, const std::string& path) {
    const auto found = entries.find(number);
    if (found != entries.end()) {
      const std::string unchanged = fileText();
      if (!app.archives().rememberArchive(number, found->second)) std::abort();
      if (fileText() != unchanged) std::abort();
      if (found->second == path) return entries;
    }
    if (!app.archives().rememberArchive(number, path)) std::abort();
    entries[number] = path;
    if (fileText() != tarvelo::layOutIndex(entries)) std::abort();
    return entries;
  };
  const auto before = *index;
  const auto after = expect(before, "1", "/x/1");
  // Now in the program's own layout: the input's first name is replaced, or
  // a "0" goes in before the "1".
  const std::string some = before.empty() ? std::string("0") : before.begin()->first;
  expect(after, some, "C:\\x\\" + some);
  return 0;
}
