#include "atomic_file.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <utility>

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
    (void)fs.remove(paths::native::join({folder, entry.name}));
  }
}

namespace {

// The temporary file of one write, open for writing: removed from the disk
// when this owner ends, unless release() says the rename has taken its
// name away. Move-only.
class temporaryFile {
 public:
  temporaryFile(fileSystem& fs, std::string path, std::unique_ptr<writableFile> file)
      : fs_(&fs), path_(std::move(path)), file_(std::move(file)) {}
  temporaryFile(temporaryFile&& other) noexcept
      : fs_(other.fs_),
        path_(std::move(other.path_)),
        file_(std::move(other.file_)),
        released_(std::exchange(other.released_, true)) {}
  temporaryFile& operator=(temporaryFile&&) = delete;
  temporaryFile(const temporaryFile&) = delete;
  temporaryFile& operator=(const temporaryFile&) = delete;
  ~temporaryFile() {
    file_.reset();
    if (!released_) (void)fs_->remove(path_);
  }
  const std::string& path() const { return path_; }
  writableFile& file() { return *file_; }
  // Closes the file, which must be closed before it is renamed.
  outcome close() {
    auto closed = file_->close();
    file_.reset();
    return closed;
  }
  void release() { released_ = true; }

 private:
  fileSystem* fs_;
  std::string path_;
  std::unique_ptr<writableFile> file_;
  bool released_ = false;
};

// Creates a temporary file in `folder`.
result<temporaryFile> createTemporary(fileSystem& fs, const std::string& folder, fileMode mode) {
  // A name clash is the only reason to try again; the generator makes a
  // second clash unlikely, so a few attempts suffice.
  constexpr int attempts = 16;
  for (int attempt = 0;; ++attempt) {
    std::string temporary = paths::native::join({folder, temporaryName()});
    auto created = fs.createExclusive(temporary, mode);
    if (created) return temporaryFile(fs, std::move(temporary), std::move(*created));
    if (created.error().kind() != errorKind::alreadyExists || attempt + 1 == attempts) return created.error();
  }
}

// One file's write: a temporary file written, flushed and renamed over
// `path`. The rename is durable once the caller flushes the folder.
outcome writeOne(fileSystem& fs, const std::string& path, std::string_view data, fileMode mode) {
  TRY_ASSIGN(temporaryFile temporary, createTemporary(fs, paths::native::dir(path), mode));
  TRY(temporary.file().write(data));
  // Without the flush, a power cut after the rename can leave the new name
  // on an empty or torn file.
  TRY(temporary.file().sync());
  TRY(temporary.close());
  TRY(fs.replace(temporary.path(), path));
  temporary.release();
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

std::optional<folderWriteFailure> atomicWriteFiles(fileSystem& fs, const std::string& folder,
                                                   std::span<const folderFile> files) {
  removeStaleTemporaries(fs, folder, secondsNow());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto written = writeOne(fs, paths::native::join({folder, files[i].name}), files[i].content, fileMode::data);
        !written) {
      fs.flushFolder(folder);
      return folderWriteFailure{i, written.error()};
    }
  }
  fs.flushFolder(folder);
  return std::nullopt;
}

}  // namespace tarvelo
