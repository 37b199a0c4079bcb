// Archive request bodies: strict decoding, raw capture of the editable copy
// and the in-place Base64 decode. The copy-taking and the in-place forms must
// agree on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto copied = tarvelo::decodeArchiveRequest(body);
  std::string owned(body);
  auto inPlace = tarvelo::decodeArchiveRequest(owned);
  if (copied.ok() != inPlace.ok()) std::abort();
  if (copied && (copied->PDF != inPlace->PDF || copied->Quote != inPlace->Quote || copied->Number != inPlace->Number)) {
    std::abort();
  }
  // The editable copy is always a piece of the body as it was sent.
  if (copied && !copied->Quote.empty() && body.find(copied->Quote) == std::string_view::npos) std::abort();
  return 0;
}
