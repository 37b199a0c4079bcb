#include "store.hpp"

#include "index.hpp"
#include "paths.hpp"
#include "quote_files.hpp"

namespace tarvelo {

result<std::string> archiveStore::archive(const archiveRequest& request, const std::string& root) {
  const std::string& number = request.Number;
  // An index that cannot be read fails the recording after the files are
  // written, as it would have then.
  auto index = indexFile::load(*files, indexPath);
  // An unreadable index, an invalid number, no folder and an inaccessible
  // folder all leave the quote without an earlier folder.
  const auto earlier = index ? resolveArchive(number, *index, root) : result<std::string>(index.error());
  const auto state = earlier ? stateOf(paths::native::base(*earlier), number) : std::nullopt;
  std::optional<std::string> existing;
  // An active quote follows the root: its files go below the current one.
  if (state == folderState::deleted) return errFolderDeleted;
  // A cancelled quote keeps its folder, wherever it lies.
  if (state == folderState::cancelled) existing = *earlier;
  TRY_ASSIGN(const std::string stored, storeArchive(*files, root, request, existing));
  if (!index || !remember(*index, number, stored)) return errNotRecorded;
  return stored;
}

result<std::string> archiveStore::resolveArchive(const std::string& number, const std::string& root) {
  if (!validNumber(number)) return errInvalidNumber;
  TRY_ASSIGN(const indexFile index, indexFile::load(*files, indexPath));
  return resolveArchive(number, index, root);
}

result<std::string> archiveStore::resolveArchive(const std::string& number, const indexFile& index,
                                                 const std::string& root) {
  if (!validNumber(number)) return errInvalidNumber;
  const std::optional<std::string> entry = index.find(number);
  std::string path;
  bool recorded = false;
  if (entry && !entry->empty()) {
    path = *entry;
    recorded = true;
  } else {
    path = paths::native::join({paths::native::plainForm(root), number});
  }
  // A NUL would cut the path short where the system reads it, naming
  // another folder than the one written down.
  if (!paths::native::isAbsolute(path) || !validFolderName(paths::native::base(path), number) ||
      path.find('\0') != std::string::npos) {
    return error("Caminho registrado inválido.");
  }
  const error inaccessible{
      "Não foi possível acessar a pasta do orçamento. Verifique as permissões e se ela é uma pasta válida."};
  auto kind = files->query(path);
  if (!kind) return inaccessible;
  if (*kind == entryKind::missing) return errFolderNotFound;
  if (*kind != entryKind::folder) return inaccessible;
  if (!recorded) {
    // Found by name alone on a case-insensitive volume, `AB1` may be the
    // folder of quote `ab1`: that is no folder of this quote.
    auto spelled = files->onDiskName(path);
    if (spelled && *spelled != paths::native::base(path)) return errFolderNotFound;
  }
  return path;
}

result<std::string> archiveStore::renameArchive(const std::string& number, folderState state, const std::string& root) {
  if (!validNumber(number)) return errInvalidNumber;
  TRY_ASSIGN(indexFile index, indexFile::load(*files, indexPath));
  TRY_ASSIGN(const std::string current, resolveArchive(number, index, root));
  if (stateOf(paths::native::base(current), number) == folderState::deleted && state != folderState::deleted) {
    return error("Esta pasta já foi marcada como DELETADO e não será reclassificada.");
  }
  const std::string renamed = paths::native::join({paths::native::dir(current), number + std::string(suffixOf(state))});
  if (renamed == current) return current;

  auto present = files->query(renamed);
  if (!present || *present != entryKind::missing) {
    return error(
        "Já existe uma pasta com o nome de destino, ou não foi possível verificá-la. Nenhuma pasta foi "
        "substituída.");
  }
  if (!files->rename(current, renamed)) {
    return error("Não foi possível renomear a pasta. Feche arquivos em uso e verifique as permissões do Windows.");
  }
  // Both names live in one parent: once it is flushed, the new name is the
  // one a power cut keeps, before the index is told of it.
  const std::string parent = paths::native::dir(current);
  files->flushFolder(parent);
  if (remember(index, number, renamed)) return renamed;
  if (files->rename(renamed, current)) {
    files->flushFolder(parent);
    return error("Não foi possível registrar o novo caminho. O nome anterior foi mantido.");
  }
  return error(formatMessage(
      "A pasta foi renomeada para %s, mas o índice não pôde ser atualizado. Verifique-a no Explorador.", renamed));
}

outcome archiveStore::remember(indexFile& index, const std::string& number, const std::string& path) {
  // Archiving a quote again keeps its folder: the index already says so,
  // and rewriting it durably would cost a flush for nothing.
  if (index.find(number) == path) return {};
  index.set(number, path);
  return index.save(*files, indexPath);
}

}  // namespace tarvelo
