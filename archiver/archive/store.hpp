#pragma once
// The quote folders of this computer and their index: archiving a quote,
// finding its folder, and renaming the folder for the quote's state.
// Nothing here knows of HTTP.

#include <string>

#include "error.hpp"
#include "folders.hpp"
#include "fs.hpp"
#include "quote.hpp"

namespace tarvelo {

class indexFile;

// The quote has no folder on this computer. Callers test for it with is().
inline const error errFolderNotFound{
    "A pasta deste orçamento não foi encontrada neste computador. Arquive-o primeiro ou verifique se a pasta "
    "foi movida ou excluída."};
// The quote's folder is marked DELETADO and takes no more files. Callers
// test for it with is().
inline const error errFolderDeleted{"A pasta está marcada como DELETADO. Use um novo número para outro orçamento."};
// The quote's files were written, but the index could not record their
// folder. Callers test for it with is().
inline const error errNotRecorded{
    "Arquivos gravados, mas não foi possível registrar o caminho da pasta. Tente arquivar novamente."};

// The quote folders and their index, archives.json. The index is read from
// disk on every use and never cached: the user may edit it. REQUIRES
// (every operation): the caller takes them in turn (the work turn);
// `files` outlives the store.
struct archiveStore {
  // Every file operation goes through here; tests put a faulty one in.
  fileSystem* files = nullptr;
  // archives.json.
  std::string indexPath;

  // Archives one quote, reading the index once. Its folder is the one
  // resolveArchive finds when that is a cancelled quote's; an active or new
  // quote goes to `root` joined with the number (an active quote follows
  // the root). Then storeArchive writes the files, and the folder is
  // recorded. Returns the folder's path. Fails with errFolderDeleted for a
  // folder marked DELETADO, with storeArchive's messages, and with
  // errNotRecorded when the files were written but the index could not be
  // read or rewritten.
  result<std::string> archive(const archiveRequest& request, const std::string& root);

  // The quote's existing folder: its index entry (the last, when the number
  // repeats) or, without one, the active name under `root`. Fails with
  // errInvalidNumber, with errFolderNotFound when there is none, and with
  // a user-facing message otherwise. Changes nothing.
  result<std::string> resolveArchive(const std::string& number, const std::string& root);

  // Renames the quote's folder to carry the suffix of `state` in the same
  // parent, and records the new path. When the index cannot be written the
  // rename is undone. Returns the folder's path after the change.
  result<std::string> renameArchive(const std::string& number, folderState state, const std::string& root);

 private:
  result<std::string> resolveArchive(const std::string& number, const indexFile& index, const std::string& root);
  // Records `path` for `number` in `index`, read by this request, and saves
  // it; an entry that already holds `path` is not written again.
  outcome remember(indexFile& index, const std::string& number, const std::string& path);
};

}  // namespace tarvelo
