// Both path flavours: cleaning is idempotent, joins and splits never crash,
// and a cleaned absolute path stays absolute. (On Windows, separators at the
// start without a server and share name no volume and clean to a rooted path
// without one; nothing accepts them as roots, so only paths that have a
// volume are held to that.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "paths.hpp"

namespace {
template <class F>
void check(std::string_view path, F isAbsolute, bool hasVolume, std::string (*clean)(std::string_view),
           std::string (*base)(std::string_view), std::string (*dir)(std::string_view)) {
  const std::string once = clean(path);
  if (clean(once) != once) std::abort();
  if (isAbsolute(path) && hasVolume && !isAbsolute(once)) std::abort();
  (void)base(path);
  (void)dir(path);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  using namespace tarvelo::paths;
  check(path, windows::isAbsolute, !windows::volumeName(path).empty(), windows::clean, windows::base, windows::dir);
  check(path, posix::isAbsolute, true, posix::clean, posix::base, posix::dir);
  const auto split = path.find('\n');
  if (split != std::string_view::npos) {
    (void)windows::join({path.substr(0, split), path.substr(split + 1)});
    (void)posix::join({path.substr(0, split), path.substr(split + 1)});
  }
  return 0;
}
