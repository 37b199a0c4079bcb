// The file system on POSIX. Every errno becomes an error value here.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "fs.hpp"
#include "paths.hpp"

namespace tarvelo {
namespace {

// ENOTDIR counts as not found because a path that runs through a regular file can name nothing: if
// `a` is a file, `a/b` is reported like a missing entry.
error osError(int code) {
  errorKind kind = errorKind::other;
  if (code == ENOENT || code == ENOTDIR) kind = errorKind::notFound;
  if (code == EEXIST) kind = errorKind::alreadyExists;
  return error(std::strerror(code), kind);
}

// Reads errno, so it must run before any other call that can change it. In `return lastError()`
// the error is built before local descriptors are destroyed, so their close() cannot alter the
// code.
error lastError() { return osError(errno); }

// Owns one descriptor. Move-only; moving in closes what it held first.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(other.release()) {}
  descriptor& operator=(descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what was held, then takes `fd`; the default -1 leaves the object empty. REQUIRES: `fd`
  // is not the descriptor already held, which would be closed and then kept.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class posixFile final : public writableFile {
 public:
  explicit posixFile(descriptor fd) : fd_(std::move(fd)) {}

  // The system may accept fewer bytes than offered, so the loop drops what was taken and offers
  // the rest: of 10 bytes with 4 taken, the next call gets 6. Empty data makes no system call.
  // After an error, an earlier part may already be in the file.
  outcome write(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0) {
        // A signal arrived before anything was written, so the same bytes are offered again.
        if (errno == EINTR) continue;
        return lastError();
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  outcome sync() override {
    // fdatasync flushes the contents and the metadata needed to read them back, such as the size.
    // The file's name is an entry of its folder, which flushFolder() flushes.
    if (::fdatasync(fd_.get()) != 0) return lastError();
    return {};
  }

  // Reports a close error that the descriptor's destructor would drop. The file holds -1
  // afterwards, so destruction closes nothing more, and a second close() returns an error.
  outcome close() override {
    // close() releases the descriptor even when it reports an error.
    if (::close(fd_.release()) != 0) return lastError();
    return {};
  }

 private:
  descriptor fd_;
};

// Sees a link only when `info` was read without following links, as query() and list() do.
// Devices, sockets and pipes come out as `other`.
entryKind kindOf(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return entryKind::link;
  if (S_ISDIR(info.st_mode)) return entryKind::folder;
  if (S_ISREG(info.st_mode)) return entryKind::regularFile;
  return entryKind::other;
}

// The system names a path by a NUL-terminated string: a path holding a NUL
// would name a shorter one, so it names nothing.
outcome nameable(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return osError(EINVAL);
  return {};
}

class posixFileSystem final : public fileSystem {
 public:
  result<std::string> readFile(const std::string& path) override {
    TRY(nameable(path));
    descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return lastError();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return lastError();
    // Opening a folder read-only succeeds on POSIX, so it is turned away here before any read.
    if (S_ISDIR(info.st_mode)) return osError(EISDIR);
    const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // Hands over one read at a time, where 0 bytes means the end of the file. An interrupted read
    // is repeated, so a signal does not surface as an error.
    return readWholeFile(size, [&](char* into, std::size_t most) -> result<std::size_t> {
      for (;;) {
        const ssize_t n = ::read(fd.get(), into, most);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return lastError();
      }
    });
  }

  result<std::unique_ptr<writableFile>> createExclusive(const std::string& path, fileMode mode) override {
    TRY(nameable(path));
    // The owner alone gets access, with the execute bit added for a program. The process's umask
    // can take bits away from these but not add any.
    const mode_t bits = mode == fileMode::program ? 0700 : 0600;
    // O_CREAT with O_EXCL makes the check and the creation one step. Any existing name, even a
    // dangling link, gives EEXIST and so the kind alreadyExists.
    descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, bits));
    if (!fd.valid()) return lastError();
    return std::unique_ptr<writableFile>(std::make_unique<posixFile>(std::move(fd)));
  }

  outcome replace(const std::string& from, const std::string& to) override {
    TRY(nameable(from));
    TRY(nameable(to));
    // An existing file at `to` is replaced atomically: others see the old file or the new one,
    // with no moment when the name is absent. Both paths must be on one file system.
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
  }

  outcome rename(const std::string& from, const std::string& to) override {
    TRY(nameable(from));
    TRY(nameable(to));
    // RENAME_NOREPLACE has the kernel refuse an existing `to` with EEXIST. Checking first and
    // renaming afterwards would leave a gap in which another process could create it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return lastError();
    return {};
  }

  void flushFolder(const std::string& folder) override {
    if (!nameable(folder)) return;
    descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Makes names created, renamed or removed in the folder durable. This is best effort: a
    // failure to open or to flush is not reported.
    if (fd.valid()) ::fsync(fd.get());
  }

  outcome remove(const std::string& path) override {
    TRY(nameable(path));
    // Removes a link itself, not what it points to.
    if (::unlink(path.c_str()) != 0) return lastError();
    return {};
  }

  outcome removeFolder(const std::string& path) override {
    TRY(nameable(path));
    if (::rmdir(path.c_str()) != 0) return lastError();
    return {};
  }

  outcome createFolder(const std::string& path) override {
    TRY(nameable(path));
    // Makes the last level only: a missing parent gives notFound, and an existing entry gives
    // alreadyExists.
    if (::mkdir(path.c_str(), 0700) != 0) return lastError();
    return {};
  }

  result<entryKind> query(const std::string& path) override {
    TRY(nameable(path));
    struct stat info {};
    // lstat describes a link itself, so a dangling link is reported as a link and not as missing.
    if (::lstat(path.c_str(), &info) != 0) {
      const error failure = lastError();
      // Absence is an answer here, not a failure; other errors, such as a refused permission, are
      // still returned.
      if (failure.notFound()) return entryKind::missing;
      return failure;
    }
    return kindOf(info);
  }

  result<std::vector<folderEntry>> list(const std::string& path) override {
    TRY(nameable(path));
    descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return lastError();
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return lastError();
    // Until here `fd` closes the descriptor on an early return; from here closedir does. Without
    // the release both would close the same number.
    fd.release();  // the stream owns it now
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(dir, &::closedir);
    std::vector<folderEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart. It
      // is cleared on each round because an earlier call, such as a failed fstatat, may have left
      // it set.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) return lastError();
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      // An entry that went away meanwhile is no longer listed.
      if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.push_back({std::string(name), kindOf(info), static_cast<std::int64_t>(info.st_mtim.tv_sec)});
    }
    return entries;
  }

  // Linux volumes are case-sensitive: an entry found is spelled as asked.
  result<std::string> onDiskName(const std::string& path) override {
    TRY(nameable(path));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return lastError();
    return paths::posix::base(path);
  }
};

}  // namespace

fileSystem& nativeFileSystem() {
  // Built on the first call and shared by every caller; it has no data members.
  static posixFileSystem instance;
  return instance;
}

}  // namespace tarvelo
