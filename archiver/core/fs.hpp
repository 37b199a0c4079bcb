#pragma once
// The file-system seam: the only way this program touches files. One
// implementation per platform (fs_posix.cpp, fs_windows.cpp) turns the
// platform's failures into error values; tests wrap it to inject faults.
//
// Paths are UTF-8 and follow the native path rules (paths.hpp). Every
// operation is safe to call from any thread; callers serialise writers of
// one path themselves.

#include <algorithm>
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
  regularFile,  // a plain regular file; a deduplicated file counts as one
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

class fileSystem {
 public:
  virtual ~fileSystem() = default;

  // The whole content of the file at `path`. A missing file or folder on the
  // way gives an error whose notFound() is true.
  virtual result<std::string> readFile(const std::string& path) = 0;
  // The same into `content`, keeping its memory: a caller that reads a long
  // file on every request reads it into the same buffer each time. On
  // failure `content` is unspecified.
  virtual outcome readFileInto(const std::string& path, std::string& content) {
    auto read = readFile(path);
    if (!read) return read.error();
    content = std::move(*read);
    return {};
  }

  // Creates a new empty file readable by the user alone (0600, or 0700 for a
  // program), failing with errorKind::alreadyExists when any entry has that
  // name.
  virtual result<std::unique_ptr<writableFile>> createExclusive(const std::string& path,
                                                                fileMode mode = fileMode::data) = 0;

  // Renames `from` to `to`, replacing a file at `to` in one step, and makes
  // the rename itself durable. A folder at `to` makes it fail.
  virtual outcome replace(const std::string& from, const std::string& to) = 0;
  // The same, except that the rename may wait for flushFolder() to become
  // durable; the content is old or new at every moment either way. A caller
  // that replaces several files in one folder flushes it once.
  virtual outcome replaceUnflushed(const std::string& from, const std::string& to) { return replace(from, to); }
  // Makes the renames into `folder` durable. Best effort: where the platform
  // writes renames through at once there is nothing to do.
  virtual void flushFolder(const std::string& folder) { (void)folder; }

  // Renames `from` (a file or a folder) to `to`, never replacing anything:
  // an existing `to` fails with errorKind::alreadyExists.
  virtual outcome rename(const std::string& from, const std::string& to) = 0;

  // Removes the file at `path`.
  virtual outcome remove(const std::string& path) = 0;

  // Removes the empty folder at `path`.
  virtual outcome removeFolder(const std::string& path) = 0;

  // Creates the folder `path` and every missing parent (0700). An existing
  // folder is no error; an existing entry of another kind is.
  virtual outcome createFolders(const std::string& path) = 0;

  // What is at `path`, without following a link at its last element.
  virtual result<entryKind> query(const std::string& path) = 0;

  // The entries of the folder `path`, without "." and "..", in no order.
  virtual result<std::vector<folderEntry>> list(const std::string& path) = 0;

  // The last element of the existing entry `path` as the disk spells it. On
  // a case-insensitive volume it may differ from the spelling asked for.
  virtual result<std::string> onDiskName(const std::string& path) = 0;
};

// Reads the whole of an open file into `content`, keeping its memory, for
// the platforms' readFileInto. `size` is the file's size when opened, and
// `readSome(into, most)` reads at most `most` bytes, giving how many (0 at
// the end) or the platform's error. The buffer is sized for the file and a
// byte more, so that one that grew since is seen to; only a longer file
// than the buffer held before costs new memory.
template <class ReadSome>
outcome readWholeFile(std::string& content, std::uint64_t size, ReadSome readSome) {
  const std::size_t expected = size > 0 ? static_cast<std::size_t>(size) + 1 : 65536;
  if (content.size() < expected) content.resize(std::max(expected, content.capacity()));
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    result<std::size_t> n = readSome(content.data() + used, content.size() - used);
    if (!n) return n.error();
    if (*n == 0) break;
    used += *n;
  }
  content.resize(used);
  return {};
}

// The platform's file system. Lives as long as the program.
fileSystem& nativeFileSystem();

// How a Windows entry's attributes and reparse tag classify it. Pure, so
// that every host tests the Windows rules.
entryKind classifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag);

}  // namespace tarvelo
