#include "memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "paths.hpp"

namespace tarvelo {
namespace {

// The address ranges of this process's mappings, from /proc/self/maps.
struct mapping {
  std::uintptr_t start, end;
};
std::vector<mapping> mappings() {
  std::vector<mapping> found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    fields >> range;
    const auto dash = range.find('-');
    found.push_back({std::stoull(range.substr(0, dash), nullptr, 16), std::stoull(range.substr(dash + 1), nullptr, 16)});
  }
  return found;
}
bool mapped(std::uintptr_t address) {
  for (const auto& m : mappings()) {
    if (address >= m.start && address < m.end) return true;
  }
  return false;
}

// A large body shares no memory with anything else: its buffer begins a
// mapping of its own, aligned to large pages, and once freed the range is
// gone, so no later allocation can have been carved from it.
TEST(MemoryTest, ALargeBodyHasAMappingOfItsOwnAndGivesItBackWhole) {
  if (paths::native::windowsRules()) GTEST_SKIP() << "Windows keeps to what its heap does";
  std::uintptr_t start = 0;
  {
    bodyString body;
    body.reserve(3u << 20);
    body.assign(3u << 20, 'x');
    start = reinterpret_cast<std::uintptr_t>(body.data());
    EXPECT_EQ(start % (2u << 20), 0u) << "aligned to a large page";
    bool begins = false;
    for (const auto& m : mappings()) begins = begins || m.start == start;
    EXPECT_TRUE(begins) << "the buffer begins a mapping";
  }
  EXPECT_FALSE(mapped(start)) << "the body's memory stayed mapped";
}

}  // namespace
}  // namespace tarvelo
