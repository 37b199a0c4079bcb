#pragma once
// Writing one quote's three files into its folder.

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "fs.hpp"
#include "quote.hpp"

namespace tarvelo {

// The fixed content of LEIA-ME.txt.
extern const std::string_view readMeText;

// Checks the request, then writes the quote's three files, each atomically,
// into `existing` (when given) or `root` joined with the number, creating
// that folder. Nothing is written unless the number, PDF and editable copy
// pass. A failure while writing leaves the files already written with
// their new content. Returns the folder's path.
// REQUIRES: callers take archives in turn (the work turn).
result<std::string> storeArchive(fileSystem& fs, const std::string& root, const archiveRequest& request,
                                 const std::optional<std::string>& existing);

}  // namespace tarvelo
