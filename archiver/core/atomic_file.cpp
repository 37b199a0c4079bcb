#include "atomic_file.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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

// The temporary file of one write: removed from the disk when this owner
// ends, unless release() says the rename has taken its name away.
class temporaryFile {
 public:
  temporaryFile(fileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  temporaryFile(const temporaryFile&) = delete;
  temporaryFile& operator=(const temporaryFile&) = delete;
  ~temporaryFile() {
    if (!released_) (void)fs_.remove(path_);
    inFlight().drop(path_);
  }
  const std::string& path() const { return path_; }
  void release() { released_ = true; }

 private:
  fileSystem& fs_;
  std::string path_;
  bool released_ = false;
};

// Creates a temporary file beside `path`, registered as a write in flight
// before it exists, so that no clean-up ever sees it unheld.
result<std::unique_ptr<writableFile>> createTemporary(fileSystem& fs, const std::string& folder, fileMode mode,
                                                      std::optional<temporaryFile>& owner) {
  // A name clash is the only reason to try again; the generator makes a
  // second clash unlikely, so a few attempts suffice.
  constexpr int attempts = 16;
  for (int attempt = 0;; ++attempt) {
    std::string temporary = paths::native::join({folder, temporaryName()});
    inFlight().add(temporary);
    auto created = fs.createExclusive(temporary, mode);
    if (created) {
      owner.emplace(fs, std::move(temporary));
      return created;
    }
    inFlight().drop(temporary);
    if (created.error().kind() != errorKind::alreadyExists || attempt + 1 == attempts) return created.error();
  }
}

// One file's write: a temporary file written, flushed and renamed over
// `path`. The rename is durable once the caller flushes the folder.
outcome writeOne(fileSystem& fs, const std::string& path, std::string_view data, fileMode mode) {
  std::optional<temporaryFile> temporary;
  TRY_ASSIGN(std::unique_ptr<writableFile> file, createTemporary(fs, paths::native::dir(path), mode, temporary));
  TRY(file->write(data));
  // Without the flush, a power cut after the rename can leave the new name
  // on an empty or torn file.
  TRY(file->sync());
  TRY(file->close());
  file.reset();
  TRY(fs.replace(temporary->path(), path));
  temporary->release();
  return {};
}

}  // namespace

outcome atomicWrite(fileSystem& fs, const std::string& path, std::string_view data, fileMode mode) {
  const std::string folder = paths::native::dir(path);
  removeStaleTemporaries(fs, folder, secondsNow());
  TRY(writeOne(fs, path, data, mode));
  fs.flushFolder(folder);
  return {};
}

outcome atomicWriteFiles(fileSystem& fs, const std::string& folder, std::span<const folderFile> files,
                         std::size_t& failedAt) {
  removeStaleTemporaries(fs, folder, secondsNow());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto written = writeOne(fs, paths::native::join({folder, files[i].name}), files[i].content, fileMode::data);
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
