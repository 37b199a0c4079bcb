#pragma once
// Quote numbers, quote folders and their states, the archive index, and
// storing a quote: the archive store. Nothing here knows of HTTP.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fs.hpp"
#include "memory.hpp"

namespace tarvelo {

// True when `number` matches ^[a-zA-Z0-9_-]{1,100}$ and is no Windows device
// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any case). The patterns are
// compiled once.
bool validNumber(std::string_view number);

struct stateSuffix {
  std::string_view state;   // the name the panel uses
  std::string_view suffix;  // what the folder name carries after the number
};
inline constexpr std::array<stateSuffix, 3> stateSuffixes{{
    {"active", ""},
    {"cancelled", " - CANCELADO"},
    {"deleted", " - DELETADO"},
}};

// The suffix of an exact state name; none for any other text.
std::optional<std::string_view> suffixOf(std::string_view state);

// The state that a folder named `name` gives quote `number`: the state whose
// suffix follows the number, byte for byte; none for any other name.
std::optional<std::string_view> stateOf(std::string_view name, std::string_view number);

// True when `name` is the number alone or followed by one state's suffix,
// byte for byte.
bool validFolderName(std::string_view name, std::string_view number);

// The quote has no folder on this computer. Callers test for it with is().
inline const error errFolderNotFound{
    "A pasta deste orçamento não foi encontrada neste computador. Arquive-o primeiro ou verifique se a pasta "
    "foi movida ou excluída."};

// What the editable copy says of itself: its `type` and its
// `quote.number` (empty when absent or null), and whether every one of
// those members had its JSON type (text, or an object for `quote`) in a
// copy that is a JSON object.
struct quoteHeader {
  bool wellFormed = false;
  std::string type;
  std::string number;

  // True for a well-formed header of type "tarvelo-estimate" and number
  // `quoteNumber`, exactly.
  bool matches(std::string_view quoteNumber) const;
};

// True when the editable copy, at most maxQuoteBytes, is a JSON object
// {"type":"tarvelo-estimate","quote":{"number":<number>}}: member names in
// any case, other members ignored, `type` and `number` absent, null or text.
bool quoteHeaderMatches(std::string_view quote, std::string_view number);

// What the panel sends for one quote.
struct archiveRequest {
  std::string Number;
  // Either may be the memory of the body that brought it.
  bodyString PDF;    // the PDF's bytes
  bodyString Quote;  // the editable copy, as the exact bytes sent
  // The copy's header, when it was read with the body that brought the
  // copy; storeArchive reads a copy without one itself.
  std::optional<quoteHeader> Header;
};

inline constexpr std::size_t maxPdfBytes = 20 * 1024 * 1024;
inline constexpr std::size_t minPdfBytes = 5;
inline constexpr std::size_t maxQuoteBytes = 8 * 1024 * 1024;

// The fixed content of LEIA-ME.txt.
extern const std::string_view readMeText;

// Checks the request, then writes the quote's three files, each atomically,
// into `existing` (when given) or `root` joined with the number, creating
// that folder. Nothing is written unless the number, PDF
// and editable copy pass. A failure while writing leaves the files already
// written with their new content. Returns the folder's path.
// REQUIRES: callers serialise archives (the application lock).
result<std::string> storeArchive(fileSystem& fs, const std::string& root, const archiveRequest& request,
                                 const std::optional<std::string>& existing);

// Quote number to the absolute path of its folder, in byte order.
using archiveMap = std::map<std::string, std::string>;

// archives.json's text for `index`: the indented JSON form, members in byte
// order of their names.
std::string layOutIndex(const archiveMap& index);

// The quote's folder is marked DELETADO and takes no more files. Callers
// test for it with is().
inline const error errFolderDeleted{"A pasta está marcada como DELETADO. Use um novo número para outro orçamento."};
// The quote's files were written, but the index could not record their
// folder. Callers test for it with is().
inline const error errNotRecorded{
    "Arquivos gravados, mas não foi possível registrar o caminho da pasta. Tente arquivar novamente."};

// archives.json as one request read it, once: its entries in byte order of
// their names, the last of a repeated name kept. An operation that reads
// and then records parses the file once: the entries it read are the ones
// written back. Move-only.
class indexFile {
 public:
  // Reads and parses the index at `path`: no entries when there is no
  // file. Fails with "O índice local de pastas não pôde ser lido." for a
  // text that is no JSON object of strings and nulls, and with the read
  // error otherwise.
  static result<indexFile> load(fileSystem& fs, const std::string& path);

  // The entry of `number`: its folder, empty for null; none without one.
  std::optional<std::string> find(std::string_view number) const;
  // Sets the entry of `number` to `folder` among the entries read.
  void set(std::string_view number, std::string_view folder);
  // Writes every entry to `path`, atomically and durably, in the program's
  // layout.
  outcome save(fileSystem& fs, const std::string& path) const;
  // Every entry.
  archiveMap entries() const;

  indexFile(indexFile&&) noexcept;
  indexFile& operator=(indexFile&&) noexcept;
  ~indexFile();

 private:
  struct state;
  explicit indexFile(std::unique_ptr<state> read);
  // Held by pointer: the entries are views of the file's text, which must
  // not move with the value.
  std::unique_ptr<state> read_;
};

// The quote folders of this computer and their index, archives.json. The
// index is read from disk on every use and never cached: the user may edit
// it. REQUIRES (every operation): the caller serialises them (the
// application lock); `files` outlives the store.
struct archiveStore {
  // Every file operation goes through here; tests put a faulty one in.
  fileSystem* files = &nativeFileSystem();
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

  // The index, read anew; an empty map when there is no file. A file that is
  // not a JSON object of strings gives "O índice local de pastas não pôde ser
  // lido."; other read errors are returned unchanged.
  result<archiveMap> archiveIndex();

  // Records `path` as the folder of `number` and rewrites the whole index
  // atomically; on failure the previous file stays. An entry that already
  // holds `path` is not written again. REQUIRES: the folder of indexPath
  // exists.
  outcome rememberArchive(const std::string& number, const std::string& path);

  // The quote's existing folder: its index entry (the last, when the number
  // repeats) or, without one, the active name under `root`. Fails with
  // errFolderNotFound when there is none, and with a user-facing message
  // otherwise. Changes nothing.
  result<std::string> resolveArchive(const std::string& number, const std::string& root);

  // Renames the quote's folder to carry the suffix of `state` (active,
  // cancelled or deleted) in the same parent, and records the new path.
  // When the index cannot be written the rename is undone. Returns the
  // folder's path after the change.
  result<std::string> renameArchive(const std::string& number, const std::string& state, const std::string& root);

 private:
  result<std::string> resolveArchive(const std::string& number, const indexFile& index, const std::string& root);
  // Records `path` for `number` in `index`, read by this request, and saves it.
  outcome remember(indexFile& index, const std::string& number, const std::string& path);
};

}  // namespace tarvelo
