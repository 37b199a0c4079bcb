#pragma once
// archives.json, the index of quote folders: quote number to the absolute
// path of its folder.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "fs.hpp"

namespace tarvelo {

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
  // layout: the indented JSON form, members in byte order of their names.
  outcome save(fileSystem& fs, const std::string& path) const;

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

}  // namespace tarvelo
