// config.json and archives.json as the user may have edited them: reading
// never crashes, the index reads as a plain JSON reader reads it, and
// whatever is accepted is written back and read again unchanged.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config.hpp"
#include "index.hpp"
#include "json_model.hpp"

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
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string configPath = folder() + "/config.json";
  write(configPath, text);
  if (auto loaded = tarvelo::loadConfig(tarvelo::nativeFileSystem(), configPath, "/default")) {
    if (!tarvelo::saveConfig(tarvelo::nativeFileSystem(), configPath, loaded->Token, loaded->Root)) std::abort();
    auto again = tarvelo::loadConfig(tarvelo::nativeFileSystem(), configPath, "/default");
    if (!again || again->Token != loaded->Token || again->Root != loaded->Root) std::abort();
  }

  auto& fs = tarvelo::nativeFileSystem();
  const std::string indexPath = folder() + "/archives.json";
  write(indexPath, text);
  auto index = tarvelo::indexFile::load(fs, indexPath);
  const auto model = tarvelo::test::indexByModel(text);
  if (static_cast<bool>(index) != model.has_value()) std::abort();
  if (!index) return 0;
  for (const auto& [number, path] : *model) {
    if (index->find(number) != path) std::abort();
  }
  // Whatever the text's form, setting an entry writes the entries read with
  // the new one set; the program's own layout then reads and writes back
  // byte for byte. The input's first name is replaced, or a "0" goes in.
  auto expected = *model;
  const std::string some = expected.empty() ? std::string("0") : expected.begin()->first;
  for (const std::string& number : {std::string("1"), some}) {
    index->set(number, "C:\\x\\" + number);
    expected[number] = "C:\\x\\" + number;
    if (!index->save(fs, indexPath)) std::abort();
    const std::string saved = read(indexPath);
    if (tarvelo::test::indexByModel(saved) != expected) std::abort();
    auto again = tarvelo::indexFile::load(fs, indexPath);
    if (!again || !again->save(fs, indexPath) || read(indexPath) != saved) std::abort();
  }
  return 0;
}
