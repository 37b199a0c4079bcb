#pragma once
// The file-system seam: the only way this program touches files. One
// implementation per platform (fs_posix.cpp, fs_windows.cpp) turns the
// platform's failures into error values; tests wrap it to inject faults.
//
// Paths are UTF-8 and follow the native path rules (paths.hpp). Every
// operation is safe to call from any thread; callers serialise writers of
// one path themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace tarvelo {

// What an entry is, seen without following links.
enum class entryKind {
  missing,      // does not exist
  folder,       // a plain folder: no link, and no reparse point naming another entry
  regularFile,  // a plain regular file; a deduplicated file or a cloud placeholder counts as one
  link,         // a symbolic link, a junction or another name-surrogate reparse point
  other,        // a device, pipe, socket or a file with another reparse point
};

// One entry of a folder, seen without following links.
struct folderEntry {
  std::string name;
  entryKind kind = entryKind::other;
  std::int64_t modified = 0;  // last write, in seconds since 1970-01-01 UTC
};

// What a new file holds: data, or a program that the user may run.
enum class fileMode { data, program };

// A file open for writing, created by fileSystem::createExclusive. Closes
// itself when destroyed, ignoring the outcome; call close() to learn it.
class writableFile {
 public:
  virtual ~writableFile() = default;
  writableFile() = default;
  writableFile(const writableFile&) = delete;
  writableFile& operator=(const writableFile&) = delete;

  // Writes all of `data` at the end of what was written before.
  virtual outcome write(std::string_view data) = 0;
  // Flushes the written content to the disk itself.
  virtual outcome sync() = 0;
  // Closes the file. Afterwards only destruction is allowed, even on failure.
  virtual outcome close() = 0;
};

// Durability follows POSIX, on every platform: a file's data is durable
// once the file is flushed (writableFile::sync); a creation, rename or
// removal once the folder that holds the name is flushed after it
// (flushFolder). Until then a power cut may keep or drop each of them.
class fileSystem {
 public:
  virtual ~fileSystem() = default;

  // The whole content of the file at `path`. A missing file or folder on the
  // way gives an error whose notFound() is true.
  virtual result<std::string> readFile(const std::string& path) = 0;

  // Creates a new empty file readable by the user alone (0600, or 0700 for a
  // program), failing with errorKind::alreadyExists when any entry has that
  // name.
  virtual result<std::unique_ptr<writableFile>> createExclusive(const std::string& path,
                                                                fileMode mode = fileMode::data) = 0;

  // Renames `from` to `to` in the same folder, replacing a file at `to` in
  // one step: `to` names the old or the new content at every moment. A
  // folder at `to` makes it fail.
  virtual outcome replace(const std::string& from, const std::string& to) = 0;

  // Renames `from` (a file or a folder) to `to`, never replacing anything:
  // an existing `to` fails with errorKind::alreadyExists.
  virtual outcome rename(const std::string& from, const std::string& to) = 0;

  // Removes the file at `path`.
  virtual outcome remove(const std::string& path) = 0;

  // Removes the empty folder at `path`.
  virtual outcome removeFolder(const std::string& path) = 0;

  // Creates the one folder `path` (0700) in an existing parent. Any existing
  // entry of that name fails, with errorKind::alreadyExists where the
  // platform says so.
  virtual outcome createFolder(const std::string& path) = 0;

  // Makes durable the creations, renames and removals of names in `folder`.
  // Best effort: what happened in the folder has happened, and a failure
  // here cannot undo it, so the caller's result stands either way.
  virtual void flushFolder(const std::string& folder) = 0;

  // What is at `path`, without following a link at its last element.
  virtual result<entryKind> query(const std::string& path) = 0;

  // The entries of the folder `path`, without "." and "..", in no order.
  virtual result<std::vector<folderEntry>> list(const std::string& path) = 0;

  // The last element of the existing entry `path` as the disk spells it. On
  // a case-insensitive volume it may differ from the spelling asked for.
  virtual result<std::string> onDiskName(const std::string& path) = 0;

  // Creates the folder `path` and every missing parent (0700), from the top
  // down, flushing the folder that holds each one it creates before going
  // on: a folder reported created survives a power cut. An existing folder
  // is no error; an existing entry of another kind is.
  outcome createFolders(const std::string& path);
};

// Passes every call to another file system. A test's file system derives
// from it and overrides only what it changes.
class forwardingFileSystem : public fileSystem {
 public:
  explicit forwardingFileSystem(fileSystem& inner) : inner_(&inner) {}

  result<std::string> readFile(const std::string& path) override { return inner_->readFile(path); }
  result<std::unique_ptr<writableFile>> createExclusive(const std::string& path, fileMode mode) override {
    return inner_->createExclusive(path, mode);
  }
  outcome replace(const std::string& from, const std::string& to) override { return inner_->replace(from, to); }
  outcome rename(const std::string& from, const std::string& to) override { return inner_->rename(from, to); }
  outcome remove(const std::string& path) override { return inner_->remove(path); }
  outcome removeFolder(const std::string& path) override { return inner_->removeFolder(path); }
  outcome createFolder(const std::string& path) override { return inner_->createFolder(path); }
  void flushFolder(const std::string& folder) override { inner_->flushFolder(folder); }
  result<entryKind> query(const std::string& path) override { return inner_->query(path); }
  result<std::vector<folderEntry>> list(const std::string& path) override { return inner_->list(path); }
  result<std::string> onDiskName(const std::string& path) override { return inner_->onDiskName(path); }

 protected:
  fileSystem& inner() const { return *inner_; }

 private:
  fileSystem* inner_;
};

// Reads the whole of an open file, for the platforms' readFile. `size` is
// the file's size when opened, and `readSome(into, most)` reads at most
// `most` bytes, giving how many (0 at the end) or the platform's error. A
// file that grew since it was opened is read to its end all the same.
template <class ReadSome>
result<std::string> readWholeFile(std::uint64_t size, ReadSome readSome) {
  std::string content(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    result<std::size_t> n = readSome(content.data() + used, content.size() - used);
    if (!n) return n.error();
    if (*n == 0) break;
    used += *n;
  }
  content.resize(used);
  return content;
}

// The platform's file system. Lives as long as the program.
fileSystem& nativeFileSystem();

// How a Windows entry's attributes and reparse tag classify it. Pure, so
// that every host tests the Windows rules.
entryKind classifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag);

}  // namespace tarvelo
