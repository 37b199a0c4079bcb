#pragma once
// Decoding the body of an archive request.

#include <string_view>

#include "archive.hpp"
#include "error.hpp"

namespace tarvelo {

// Reads `body` strictly, as decode() does, into an archiveRequest:
// - `number`: a string, or null;
// - `pdf`: standard Base64 with padding (line breaks inside are skipped), a
//   JSON array of byte values 0 to 255, or null for no bytes;
// - `quote`: any JSON value, kept as the exact bytes it had in the body.
// Unknown members, a body that is not one JSON object (or null), trailing
// data and an empty body are errors. A lone surrogate escape does not fail
// the request; `quote` keeps it as sent.
result<archiveRequest> decodeArchiveRequest(std::string_view body);

// The same, decoding the PDF in `body`'s own memory: on success the request's
// PDF holds that memory and `body` is left empty; on failure `body` keeps
// its memory, its content unspecified.
result<archiveRequest> decodeArchiveRequest(std::string& body);

}  // namespace tarvelo
