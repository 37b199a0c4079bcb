// The editable copy's header check, read by the record reader, which
// keeps nothing of the copy: a quote of 60,000 line items, or of many small
// arrays, costs the same few bytes as an empty one (only a copy holding a
// browser's lone surrogate escape is copied once, to read it as U+FFFD).
//
// Its answer is the one a document tree gives (the fuzzer holds it to that
// model). Two rules of that tree shape the bookkeeping below:
// - of members whose names are the same bytes, the tree keeps one, with the
//   last value, at the first one's place;
// - a record's fields are then read in that order, each member whose name
//   matches a field in any case setting it, so the last place wins, and a
//   value of the wrong kind in any kept member fails the check.
#include <string>
#include <vector>

#include "archive.hpp"
#include "record.hpp"
#include "text.hpp"

namespace tarvelo {
namespace {

// What a kept member said about its field.
struct verdict {
  bool wrongKind = false;  // neither null nor of the field's kind
  bool matches = false;    // its value is the one wanted
};

// The members of one object that match a field, one per spelling, with the
// place of the spelling's first member and the verdict of its last.
struct fieldMembers {
  struct kept {
    std::string spelling;
    std::size_t place;
    verdict said;
  };
  std::vector<kept> members;  // a field of n letters has at most 2^n spellings

  void set(std::string_view spelling, std::size_t place, verdict said) {
    for (auto& m : members) {
      if (m.spelling == spelling) {
        m.said = said;
        return;
      }
    }
    members.push_back({std::string(spelling), place, said});
  }
  bool anyWrongKind() const {
    for (const auto& m : members) {
      if (m.said.wrongKind) return true;
    }
    return false;
  }
  // The field's final value is the one wanted; a field never set is empty.
  bool matches(bool emptyIsWanted) const {
    const kept* last = nullptr;
    for (const auto& m : members) {
      if (last == nullptr || m.place > last->place) last = &m;
    }
    return last == nullptr ? emptyIsWanted : last->said.matches;
  }
};

constexpr std::string_view typeValue = "tarvelo-estimate";

// What a text field's member says: by the record rule, null is empty, a
// string is its text, and anything else is the wrong kind.
verdict textVerdict(std::string_view literal, std::string_view wanted) {
  // No character takes more than six bytes to write: a longer string cannot
  // be the one wanted, and is not copied to tell.
  if (literal.front() == '"' && literal.size() > 6 * wanted.size() + 2) return {};
  std::string text;
  if (!readTextLiteral(literal, text)) return {.wrongKind = true};
  return {.matches = text == wanted};
}

// What a `quote` member says of the number: null leaves it empty, an object
// holds it in its `number` members, anything else is the wrong kind.
verdict quoteVerdict(std::string_view literal, std::string_view number) {
  if (literal == "null") return {.matches = number.empty()};
  if (literal.front() != '{') return {.wrongKind = true};
  fieldMembers numbers;
  std::size_t place = 0;
  const outcome read = readNestedMembers(literal, [&](const member& m) -> outcome {
    ++place;
    if (equalFoldAscii(m.name, "number")) numbers.set(m.name, place, textVerdict(m.literal, number));
    return {};
  });
  if (!read) return {.wrongKind = true};
  return {.wrongKind = numbers.anyWrongKind(), .matches = numbers.matches(number.empty())};
}

}  // namespace

bool quoteHeaderMatches(std::string_view quote, std::string_view number) {
  if (quote.size() > maxQuoteBytes) return false;
  // The record reader reads the copy null as an object without members.
  const std::size_t first = quote.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || quote[first] != '{') return false;
  fieldMembers types, quotes;
  std::size_t place = 0;
  const outcome read = readMembers(quote, [&](const member& m) -> outcome {
    ++place;
    if (equalFoldAscii(m.name, "type")) {
      types.set(m.name, place, textVerdict(m.literal, typeValue));
    } else if (equalFoldAscii(m.name, "quote")) {
      quotes.set(m.name, place, quoteVerdict(m.literal, number));
    }
    return {};
  });
  return read && !types.anyWrongKind() && !quotes.anyWrongKind() && types.matches(typeValue.empty()) &&
         quotes.matches(number.empty());
}

}  // namespace tarvelo
