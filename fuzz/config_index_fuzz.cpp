// config.json and archives.json as the user may have edited them: reading
// never crashes, and whatever is accepted is written back and read again
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "application.hpp"
#include "config.hpp"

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
  app.archives.indexPath = folder() + "/archives.json";
  write(app.archives.indexPath, text);
  if (auto index = app.archives.archiveIndex()) {
    const auto before = *index;
    if (!app.archives.rememberArchive("1", "/x/1")) std::abort();
    auto after = app.archives.archiveIndex();
    if (!after) std::abort();
    for (const auto& [number, path] : before) {
      if (number != "1" && after->at(number) != path) std::abort();
    }
  }
  return 0;
}
