// The editable copy's header check. The input is the quote number, a line
// break, then the editable copy. Whitespace around the copy and a strict
// re-serialisation of it must never change the answer.
#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  if (split == std::string_view::npos) return 0;
  const std::string_view number = input.substr(0, split);
  const std::string_view quote = input.substr(split + 1);
  const bool matches = tarvelo::quoteHeaderMatches(quote, number);
  if (tarvelo::quoteHeaderMatches(quote, number) != matches) std::abort();
  // Far below the size limit, so that the variants stay on the same side of it.
  if (quote.size() > 1024 * 1024) return 0;
  if (matches != tarvelo::quoteHeaderMatches(" \r\n\t" + std::string(quote) + "\n ", number)) std::abort();
  boost::system::error_code ec;
  const boost::json::value strict = boost::json::parse(quote, ec);
  if (!ec && matches != tarvelo::quoteHeaderMatches(boost::json::serialize(strict), number)) std::abort();
  return 0;
}
