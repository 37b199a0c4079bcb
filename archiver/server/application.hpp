#pragma once
// The state that every request of serve mode shares, and the long-lived
// operations that hang on it.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "config.hpp"
#include "error.hpp"
#include "fs.hpp"

namespace tarvelo {

// Quote number to the absolute path of its folder, in byte order.
using archiveMap = std::map<std::string, std::string>;

struct application {
  // Serialises all work behind the request gate: token checks, status
  // answers, every POST endpoint, and each read or replacement of `cfg`.
  std::mutex mu;
  config cfg;
  // config.json; its folder also holds archives.json.
  std::string configPath;
  // Ends serve mode; empty where nothing can stop it.
  std::function<void()> stop;
  // Shows a folder in the file manager; empty where the platform has none.
  std::function<status(const std::string&)> openFolder;
  // Every file operation goes through here; tests put a faulty one in.
  fileSystem* files = &nativeFileSystem();

  // Path of archives.json.
  std::string indexPath() const;

  // The archive index, read from disk anew; an empty map when there is no
  // file. A file that is not a JSON object of strings gives
  // "O índice local de pastas não pôde ser lido."; other read errors are
  // returned unchanged. REQUIRES: mu held.
  result<archiveMap> archiveIndex();

  // Records `path` as the folder of `number` and rewrites the whole index
  // atomically; on failure the previous file stays. REQUIRES: mu held, and
  // the folder of configPath exists.
  status rememberArchive(const std::string& number, const std::string& path);

  // The quote's existing folder: its index entry or, without one, the active
  // name under cfg.Root. Fails with errFolderNotFound when there is none, and
  // with a user-facing message otherwise. Changes nothing. REQUIRES: mu held.
  result<std::string> resolveArchive(const std::string& number);

  // Renames the quote's folder to carry the suffix of `state` (active,
  // cancelled or deleted) in the same parent, and records the new path.
  // When the index cannot be written the rename is undone. Returns the
  // folder's path after the change. REQUIRES: mu held.
  result<std::string> renameArchive(const std::string& number, const std::string& state);
};

}  // namespace tarvelo
