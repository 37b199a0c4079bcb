#pragma once
// What the panel sends for one quote: its number, its PDF and its editable
// copy, and the limits of each.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "memory.hpp"

namespace tarvelo {

inline constexpr std::size_t maxPdfBytes = 20 * 1024 * 1024;
inline constexpr std::size_t minPdfBytes = 5;
inline constexpr std::size_t maxQuoteBytes = 8 * 1024 * 1024;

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

struct archiveRequest {
  std::string Number;
  // Either may be the memory of the body that brought it.
  bodyString PDF;    // the PDF's bytes
  bodyString Quote;  // the editable copy, as the exact bytes sent
  // The copy's header, when it was read with the body that brought the
  // copy; storeArchive reads a copy without one itself.
  std::optional<quoteHeader> Header;
};

}  // namespace tarvelo
