#include "atomic_file.hpp"

#include <memory>
#include <random>

#include "paths.hpp"

namespace tarvelo {
namespace {

std::string temporaryName() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::string(temporaryPrefix) + std::to_string(engine());
}

}  // namespace

status atomicWrite(fileSystem& fs, const std::string& path, std::string_view data, fileMode mode) {
  const std::string folder = paths::native::dir(path);
  // A name clash is the only reason to try again; the generator makes a
  // second clash unlikely, so a few attempts suffice.
  constexpr int attempts = 16;
  std::string temporary;
  std::unique_ptr<writableFile> file;
  for (int attempt = 0;; ++attempt) {
    temporary = paths::native::join({folder, temporaryName()});
    auto created = fs.createExclusive(temporary, mode);
    if (created) {
      file = std::move(*created);
      break;
    }
    if (created.failure().kind() != errorKind::alreadyExists || attempt + 1 == attempts) return created.failure();
  }

  auto discard = [&](const error& failure) -> status {
    file.reset();
    (void)fs.remove(temporary);
    return failure;
  };
  if (auto written = file->write(data); !written) return discard(written.failure());
  // Without the flush, a power cut after the rename can leave the new name
  // on an empty or torn file.
  if (auto synced = file->sync(); !synced) {
    (void)file->close();
    return discard(synced.failure());
  }
  auto closed = file->close();
  file.reset();
  if (!closed) {
    (void)fs.remove(temporary);
    return closed.failure();
  }
  status renamed = fs.replace(temporary, path);
  // After a successful rename no file has this name, and the outcome does
  // not matter; after a failed one it removes the temporary file.
  (void)fs.remove(temporary);
  return renamed;
}

status atomicWrite(const std::string& path, std::string_view data) {
  return atomicWrite(nativeFileSystem(), path, data);
}

}  // namespace tarvelo
