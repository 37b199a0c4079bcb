#include "archive.hpp"

#include <regex>

#include "atomic_file.hpp"
#include "paths.hpp"

namespace tarvelo {
namespace {

struct numberPatterns {
  std::regex number{"^[a-zA-Z0-9_-]{1,100}$"};
  std::regex reserved{"^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$", std::regex::icase};
};

const numberPatterns& patterns() {
  static const numberPatterns compiled;
  return compiled;
}

const error& invalidNumber() {
  static const error e{"Número do orçamento inválido."};
  return e;
}

}  // namespace

const std::string_view readMeText =
    "Tarvelo\r\n"
    "Para editar, importe orcamento-editavel.json no painel. Este JSON contém custos internos e dados pessoais. "
    "Envie ao cliente apenas o PDF. Repetir o arquivamento atualiza estes arquivos.\r\n";

bool validNumber(std::string_view number) {
  const auto& p = patterns();
  return std::regex_match(number.begin(), number.end(), p.number) &&
         !std::regex_match(number.begin(), number.end(), p.reserved);
}

std::optional<std::string_view> suffixOf(std::string_view state) {
  for (const auto& entry : stateSuffixes) {
    if (entry.state == state) return entry.suffix;
  }
  return std::nullopt;
}

std::optional<std::string_view> stateOf(std::string_view name, std::string_view number) {
  if (name.substr(0, number.size()) != number) return std::nullopt;
  const std::string_view rest = name.substr(std::min(number.size(), name.size()));
  for (const auto& entry : stateSuffixes) {
    if (rest == entry.suffix) return entry.state;
  }
  return std::nullopt;
}

bool validFolderName(std::string_view name, std::string_view number) { return stateOf(name, number).has_value(); }

result<std::string> storeArchive(fileSystem& fs, const std::string& root, const archiveRequest& request,
                                 const std::optional<std::string>& existing) {
  const std::string& number = request.Number;
  if (!validNumber(number)) return error("Número do orçamento inválido para criar uma pasta no Windows.");
  if (request.PDF.size() < minPdfBytes || request.PDF.size() > maxPdfBytes ||
      std::string_view(request.PDF).substr(0, 5) != "%PDF-") {
    return error("PDF inválido ou maior que 20 MB.");
  }
  const bool headerMatches = request.Header ? request.Quote.size() <= maxQuoteBytes && request.Header->matches(number)
                                            : quoteHeaderMatches(request.Quote, number);
  if (!headerMatches) return error("A cópia editável não corresponde ao orçamento.");

  // A root of an older config.json may still end in "Ltda." or a space: its
  // new folders go where the system puts them, under the name it shows.
  const std::string home = paths::native::plainForm(root);
  const std::string target = existing ? *existing : paths::native::join({home, number});
  if (!fs.createFolders(home)) return error("Não foi possível abrir a pasta principal.");

  auto kind = fs.query(target);
  if (kind && *kind != entryKind::missing) {
    if (*kind != entryKind::folder) return error("A pasta do orçamento é um atalho ou arquivo. Escolha outro destino.");
    // On a case-insensitive volume `ab1` and `AB1` are one folder: writing
    // there would mix two quotes' files and map both to one folder.
    auto spelled = fs.onDiskName(target);
    if (spelled && *spelled != paths::native::base(target)) {
      return error(
          "Já existe a pasta de outro orçamento com este número em outra combinação de maiúsculas e minúsculas. "
          "Use outro número.");
    }
  }
  if (!fs.createFolders(target)) return error("Não foi possível criar a pasta do orçamento.");

  const folderFile outputs[] = {
      {"orcamento-" + number + ".pdf", request.PDF},
      {"orcamento-editavel.json", request.Quote},
      {"LEIA-ME.txt", readMeText},
  };
  for (const auto& output : outputs) {
    auto present = fs.query(paths::native::join({target, output.name}));
    if (present && *present != entryKind::missing && *present != entryKind::regularFile) {
      return error("Arquivo de destino inválido.");
    }
  }
  // Each file written atomically in turn; the folder is flushed once, after
  // the last.
  if (const auto failed = atomicWriteFiles(fs, target, outputs)) {
    return error(formatMessage("Não foi possível gravar %s. Feche o arquivo se estiver aberto e tente novamente.",
                               outputs[failed->file].name));
  }
  return target;
}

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
  if (state == "deleted") return errFolderDeleted;
  // A cancelled quote keeps its folder, wherever it lies.
  if (state == "cancelled") existing = *earlier;
  TRY_ASSIGN(const std::string stored, storeArchive(*files, root, request, existing));
  if (!index || !remember(*index, number, stored)) return errNotRecorded;
  return stored;
}

result<std::string> archiveStore::resolveArchive(const std::string& number, const std::string& root) {
  if (!validNumber(number)) return invalidNumber();
  TRY_ASSIGN(const indexFile index, indexFile::load(*files, indexPath));
  return resolveArchive(number, index, root);
}

result<std::string> archiveStore::resolveArchive(const std::string& number, const indexFile& index,
                                                 const std::string& root) {
  if (!validNumber(number)) return invalidNumber();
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

result<std::string> archiveStore::renameArchive(const std::string& number, const std::string& state,
                                                const std::string& root) {
  const auto suffix = suffixOf(state);
  if (!suffix) return error("Estado de pasta inválido.");
  if (!validNumber(number)) return invalidNumber();
  TRY_ASSIGN(indexFile index, indexFile::load(*files, indexPath));
  TRY_ASSIGN(const std::string current, resolveArchive(number, index, root));
  if (stateOf(paths::native::base(current), number) == "deleted" && state != "deleted") {
    return error("Esta pasta já foi marcada como DELETADO e não será reclassificada.");
  }
  const std::string renamed = paths::native::join({paths::native::dir(current), number + std::string(*suffix)});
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

}  // namespace tarvelo
