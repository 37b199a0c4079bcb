#pragma once
// Atomic file replacement.
//
// Publishes only complete, flushed content. The destination is never opened
// for writing: a failure before the same-folder rename leaves its previous
// content (or its absence) intact, and no temporary file survives any path.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "fs.hpp"

namespace tarvelo {

// Replaces the file at `path` with `data`, or creates it. First it removes
// the temporary files that killed runs left in that folder
// (removeStaleTemporaries).
// REQUIRES: the folder of `path` exists; nothing here creates folders.
// On failure returns the platform's error of the step that failed, unchanged.
// Two writers of one path both succeed and the last rename wins, so callers
// serialise them, and with them the clean-ups of that folder.
outcome atomicWrite(fileSystem& fs, const std::string& path, std::string_view data, fileMode mode = fileMode::data);

// One file of a folder that atomicWriteFiles writes.
struct folderFile {
  std::string name;
  std::string_view content;
};

// Which file of atomicWriteFiles failed, and how.
struct folderWriteFailure {
  std::size_t file;  // its index; the files before it hold their new content
  error cause;
};

// Writes `files` into `folder` as atomicWrite writes each, in order, except
// that the stale temporaries are removed once before the first, and the
// folder is flushed once, after the last rename (or after a failure, for
// the renames before it). So every file is old or new at any moment, and all
// are durable when this returns. None on success.
[[nodiscard]] std::optional<folderWriteFailure> atomicWriteFiles(fileSystem& fs, const std::string& folder,
                                                                 std::span<const folderFile> files);

// Temporary files begin with this prefix, followed by a random decimal number.
inline constexpr std::string_view temporaryPrefix = ".tarvelo-";

// A temporary file this old belongs to no write in flight.
inline constexpr std::int64_t staleTemporarySeconds = 60;

// Removes from `folder` the plain files named like our temporary files that
// were last written at least staleTemporarySeconds before `now` (seconds
// since 1970). The age keeps it off a write in flight of another process of
// the program (an install, a stop); within a process, writes and clean-ups
// of one folder come one after another.
// Best effort: failures leave the files where they are and are not reported.
void removeStaleTemporaries(fileSystem& fs, const std::string& folder, std::int64_t now);

}  // namespace tarvelo
