// The editable copy's header check. The input is the quote number, a line
// break, then the editable copy. The check is held against a plain model of
// its rule on a Boost.JSON value tree, and white space around the copy or a
// strict re-serialisation of it must never change the answer.
#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive.hpp"
#include "json.hpp"
#include "text.hpp"

namespace {

bool sameName(std::string_view field, std::string_view name) { return tarvelo::equalFoldAscii(field, name); }

// A text member: null is empty, another type fails.
bool text(const boost::json::value& v, std::string& out) {
  if (v.is_null()) {
    out.clear();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get_string();
  return true;
}

// {"type":"tarvelo-estimate","quote":{"number":<number>}}, names in any
// case, other members allowed, the last of repeated members winning.
bool matchesByModel(std::string_view quote, std::string_view number) {
  if (quote.size() > tarvelo::maxQuoteBytes) return false;
  auto parsed = tarvelo::json::parseTolerant(quote);
  if (!parsed || !parsed->is_object()) return false;
  std::string type, inner;
  for (const auto& member : parsed->get_object()) {
    if (sameName("type", member.key())) {
      if (!text(member.value(), type)) return false;
    } else if (sameName("quote", member.key())) {
      inner.clear();
      const auto& value = member.value();
      if (value.is_null()) continue;
      if (!value.is_object()) return false;
      for (const auto& field : value.get_object()) {
        if (sameName("number", field.key()) && !text(field.value(), inner)) return false;
      }
    }
  }
  return type == "tarvelo-estimate" && inner == number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  if (split == std::string_view::npos) return 0;
  const std::string_view number = input.substr(0, split);
  const std::string_view quote = input.substr(split + 1);
  const bool matches = tarvelo::quoteHeaderMatches(quote, number);
  if (matchesByModel(quote, number) != matches) std::abort();
  // Far below the size limit, so that the variants stay on the same side of it.
  if (quote.size() > 1024 * 1024) return 0;
  if (matches != tarvelo::quoteHeaderMatches(" \r\n\t" + std::string(quote) + "\n ", number)) std::abort();
  boost::system::error_code ec;
  const boost::json::value strict = boost::json::parse(quote, ec);
  if (!ec && matches != tarvelo::quoteHeaderMatches(boost::json::serialize(strict), number)) std::abort();
  return 0;
}
