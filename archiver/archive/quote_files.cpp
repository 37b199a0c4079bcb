#include "quote_files.hpp"

#include "atomic_file.hpp"
#include "folders.hpp"
#include "paths.hpp"
#include "quote_header.hpp"

namespace tarvelo {

const std::string_view readMeText =
    "Tarvelo\r\n"
    "Para editar, importe orcamento-editavel.json no painel. Este JSON contém custos internos e dados pessoais. "
    "Envie ao cliente apenas o PDF. Repetir o arquivamento atualiza estes arquivos.\r\n";

result<std::string> storeArchive(fileSystem& fs, const std::string& root, const archiveRequest& request,
                                 const std::optional<std::string>& existing) {
  const std::string& number = request.Number;
  if (!validNumber(number)) return errNumberMakesNoFolder;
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

}  // namespace tarvelo
