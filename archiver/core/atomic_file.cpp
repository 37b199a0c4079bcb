#include "atomic_file.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "paths.hpp"

namespace tarvelo {
namespace {

std::string temporaryName() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::string(temporaryPrefix) + std::to_string(engine());
}

bool temporaryNamed(std::string_view name) {
  if (name.substr(0, temporaryPrefix.size()) != temporaryPrefix) return false;
  const std::string_view number = name.substr(temporaryPrefix.size());
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The temporary files of this process's writes in flight, which a clean-up
// on another thread must leave alone however long the write takes.
class writesInFlight {
 public:
  void add(const std::string& path) {
    std::lock_guard lock(mu_);
    paths_.insert(path);
  }
  void drop(const std::string& path) {
    std::lock_guard lock(mu_);
    paths_.erase(path);
  }
  bool holds(const std::string& path) const {
    std::lock_guard lock(mu_);
    return paths_.count(path) != 0;
  }

 private:
  mutable std::mutex mu_;
  std::multiset<std::string> paths_;
};

writesInFlight& inFlight() {
  static writesInFlight writes;
  return writes;
}

// Drops its temporary file from the writes in flight when the write ends.
struct heldTemporary {
  explicit heldTemporary(const std::string& p) : path(p) {}
  const std::string& path;
  heldTemporary(const heldTemporary&) = delete;
  heldTemporary& operator=(const heldTemporary&) = delete;
  ~heldTemporary() { inFlight().drop(path); }
};

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void removeStaleTemporaries(fileSystem& fs, const std::string& folder, std::int64_t now) {
  auto entries = fs.list(folder);
  if (!entries) return;
  for (const folderEntry& entry : *entries) {
    if (entry.kind != entryKind::regularFile || !temporaryNamed(entry.name)) continue;
    if (now - entry.modified < staleTemporarySeconds) continue;
    const std::string path = paths::native::join({folder, entry.name});
    if (inFlight().holds(path)) continue;
    (void)fs.remove(path);
  }
}

namespace {

// One file's write: a temporary file written, flushed and renamed over
// `path`; `flushNow` says whether the rename is made durable at once.
outcome writeOne(fileSystem& fs, const std::string& path, std::span<const std::string_view> pieces, fileMode mode,
                 bool flushNow) {
  const std::string folder = paths::native::dir(path);
  // A name clash is the only reason to try again; the generator makes a
  // second clash unlikely, so a few attempts suffice.
  constexpr int attempts = 16;
  std::string temporary;
  std::unique_ptr<writableFile> file;
  for (int attempt = 0;; ++attempt) {
    temporary = paths::native::join({folder, temporaryName()});
    inFlight().add(temporary);
    auto created = fs.createExclusive(temporary, mode);
    if (created) {
      file = std::move(*created);
      break;
    }
    inFlight().drop(temporary);
    if (created.error().kind() != errorKind::alreadyExists || attempt + 1 == attempts) return created.error();
  }
  // Registered before the file exists, so no clean-up ever sees it unheld.
  const heldTemporary held{temporary};

  auto discard = [&](const error& failure) -> outcome {
    file.reset();
    (void)fs.remove(temporary);
    return failure;
  };
  for (const std::string_view piece : pieces) {
    if (auto written = file->write(piece); !written) return discard(written.error());
  }
  // Without the flush, a power cut after the rename can leave the new name
  // on an empty or torn file.
  if (auto synced = file->sync(); !synced) {
    (void)file->close();
    return discard(synced.error());
  }
  auto closed = file->close();
  file.reset();
  if (!closed) {
    (void)fs.remove(temporary);
    return closed.error();
  }
  outcome renamed = flushNow ? fs.replace(temporary, path) : fs.replaceUnflushed(temporary, path);
  // After a successful rename no file has this name, and the outcome does
  // not matter; after a failed one it removes the temporary file.
  (void)fs.remove(temporary);
  return renamed;
}

}  // namespace

outcome atomicWrite(fileSystem& fs, const std::string& path, std::string_view data, fileMode mode) {
  return atomicWrite(fs, path, std::span<const std::string_view>(&data, 1), mode);
}

outcome atomicWrite(fileSystem& fs, const std::string& path, std::span<const std::string_view> pieces,
                    fileMode mode) {
  removeStaleTemporaries(fs, paths::native::dir(path), secondsNow());
  return writeOne(fs, path, pieces, mode, true);
}

outcome atomicWriteFiles(fileSystem& fs, const std::string& folder, std::span<const folderFile> files,
                         std::size_t& failedAt) {
  removeStaleTemporaries(fs, folder, secondsNow());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto written = writeOne(fs, paths::native::join({folder, files[i].name}),
                                std::span<const std::string_view>(&files[i].content, 1), fileMode::data, false);
        !written) {
      failedAt = i;
      fs.flushFolder(folder);
      return written;
    }
  }
  fs.flushFolder(folder);
  return {};
}

outcome atomicWrite(const std::string& path, std::string_view data) {
  return atomicWrite(nativeFileSystem(), path, data);
}

}  // namespace tarvelo
