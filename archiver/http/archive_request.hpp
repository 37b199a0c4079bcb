#pragma once
// Decoding the body of an archive request.

#include <string_view>

#include "error.hpp"
#include "quote.hpp"

namespace tarvelo {

// Reads `body` strictly, as decode() does, into an archiveRequest, in one
// pass of the parser over the body:
// - `number`: a string, or null;
// - `pdf`: standard Base64 with padding (line breaks inside are skipped,
//   and escapes read as JSON reads them), a JSON array of byte values 0 to
//   255 (null is 0), or null for no bytes; of repeated members the last
//   counts, and every one must be one of these;
// - `quote`: any JSON value, kept as the exact bytes it had in the body,
//   and its header read on the way (`Header`).
// Unknown members, a body that is not one JSON object (or null), trailing
// data, nesting deeper than json::maxDepth and an empty body are errors. A
// lone surrogate escape does not fail the request; `quote` keeps it as
// sent. The PDF is decoded in the body's own memory as the parser reads
// it; the larger of the PDF and the copy keeps that memory. A number
// longer than any valid one may be kept cut.
result<archiveRequest> decodeArchiveRequest(bodyString body);

}  // namespace tarvelo
