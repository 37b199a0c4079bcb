// The editable copy's header check: the copy read into its header record by
// the rule of every record (record.hpp), leniently. Members apply in their
// order, a name picks its field as json::fieldFor says, the last of
// repeated members wins, and a member of the wrong JSON type fails the
// check; members of no field are passed over, so a quote of 60,000 line
// items costs a walk and no copy.
#include <string>

#include "archive.hpp"
#include "record.hpp"

namespace tarvelo {
namespace {

constexpr std::string_view headerFields[] = {"type", "quote"};
constexpr std::string_view quoteFields[] = {"number"};

// The `quote` member's record, read into `number`: null leaves it empty, an
// object gives its `number`, anything else is the wrong type.
outcome readQuote(std::string_view literal, std::string& number) {
  number.clear();
  if (literal == "null") return {};
  if (literal.front() != '{') return error("quote: not an object");
  return readNestedMembers(literal, [&](const member& m) -> outcome {
    if (!json::fieldFor(quoteFields, m.name)) return {};
    return readTextLiteral(m.literal, number);
  });
}

}  // namespace

bool quoteHeaderMatches(std::string_view quote, std::string_view number) {
  if (quote.size() > maxQuoteBytes) return false;
  std::string type, quoteNumber;
  const outcome read = readMembers(quote, [&](const member& m) -> outcome {
    const auto field = json::fieldFor(headerFields, m.name);
    if (!field) return {};
    if (*field == 0) return readTextLiteral(m.literal, type);
    return readQuote(m.literal, quoteNumber);
  });
  return read && type == "tarvelo-estimate" && quoteNumber == number;
}

}  // namespace tarvelo
