// The editable copy's header check, read in one pass that keeps nothing of
// the copy: a quote of 60,000 line items, or of many small arrays, costs
// the same few bytes as an empty one.
//
// Its answer is the one a document tree gives (the fuzzer holds it to that
// model). Two rules of that tree shape the bookkeeping below:
// - of members whose names are the same bytes, the tree keeps one, with the
//   last value, at the first one's place;
// - a record's fields are then read in that order, each member whose name
//   matches a field in any case setting it, so the last place wins, and a
//   value of the wrong kind in any kept member fails the check.
#include <boost/json/basic_parser_impl.hpp>
#include <vector>

#include "archive.hpp"
#include "json.hpp"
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
  struct member {
    std::string spelling;
    std::size_t place;
    verdict said;
  };
  std::vector<member> members;  // a field of n letters has at most 2^n spellings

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
    const member* last = nullptr;
    for (const auto& m : members) {
      if (last == nullptr || m.place > last->place) last = &m;
    }
    return last == nullptr ? emptyIsWanted : last->said.matches;
  }
};

// A string compared with the text wanted as it arrives, in parts or whole.
struct comparison {
  std::string_view wanted;
  std::size_t at = 0;
  bool same = true;
  void add(boost::json::string_view part) {
    if (!same) return;
    if (wanted.size() - at < part.size() ||
        wanted.substr(at, part.size()) != std::string_view(part.data(), part.size())) {
      same = false;
      return;
    }
    at += part.size();
  }
  bool equal() const { return same && at == wanted.size(); }
};

constexpr std::string_view typeValue = "tarvelo-estimate";

struct headerReader : json::unlimitedSizes {
  std::string_view number;
  int depth = 0;  // 1 inside the copy's object, 2 inside a `quote` member's object
  bool rootIsObject = false;

  // Names arrive in parts; only one as short as a field's is gathered.
  std::string key;
  bool keyTooLong = false;

  // The copy's object: the member now being read, and the fields' members.
  enum class field { none, type, quote } current = field::none;
  std::string currentSpelling;
  std::size_t places = 0;
  fieldMembers types, quotes;

  // Inside a `quote` member's object: its `number` members.
  bool inQuote = false;
  bool currentIsNumber = false;
  std::string numberSpelling;
  std::size_t innerPlaces = 0;
  fieldMembers numbers;

  comparison text;  // the string value now arriving

  void gatherKey(boost::json::string_view part) {
    if (keyTooLong || key.size() + part.size() > 6) {
      keyTooLong = true;
      return;
    }
    key.append(part.data(), part.size());
  }
  // The member's name, whole, or empty when it is longer than any field's.
  std::string takeKey(boost::json::string_view last) {
    gatherKey(last);
    std::string whole = keyTooLong ? std::string() : std::move(key);
    key.clear();
    keyTooLong = false;
    return whole;
  }

  // A value of the member now being read: `kind` names what it is.
  enum class kind { null, string, object, other };
  void valueOfRootMember(kind k) {
    if (current == field::type) {
      types.set(currentSpelling, places,
                {k != kind::null && k != kind::string, k == kind::null ? typeValue.empty() : text.equal()});
    } else if (current == field::quote && k != kind::object) {
      // A `quote` of null leaves the number empty.
      quotes.set(currentSpelling, places, {k != kind::null, k == kind::null && number.empty()});
    }
  }
  void valueOfQuoteMember(kind k) {
    if (!currentIsNumber) return;
    numbers.set(numberSpelling, innerPlaces,
                {k != kind::null && k != kind::string, k == kind::null ? number.empty() : text.equal()});
  }
  void value(kind k) {
    if (depth == 1) valueOfRootMember(k);
    if (depth == 2 && inQuote) valueOfQuoteMember(k);
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) {
    if (depth == 0) rootIsObject = true;
    if (depth == 1 && current == field::quote) {
      inQuote = true;
      innerPlaces = 0;
      numbers.members.clear();
    } else {
      value(kind::object);
    }
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth;
    if (depth == 1 && inQuote) {
      inQuote = false;
      quotes.set(currentSpelling, places, {numbers.anyWrongKind(), numbers.matches(number.empty())});
    }
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    value(kind::other);
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code&) {
    --depth;
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    gatherKey(s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    std::string name = takeKey(s);
    if (depth == 1) {
      ++places;
      current = equalFoldAscii(name, "type") ? field::type : equalFoldAscii(name, "quote") ? field::quote : field::none;
      currentSpelling = std::move(name);
    } else if (depth == 2 && inQuote) {
      ++innerPlaces;
      currentIsNumber = equalFoldAscii(name, "number");
      numberSpelling = std::move(name);
    }
    // The value, if it is a string, is compared with what its field wants.
    text = comparison{depth == 1 ? typeValue : number};
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    text.add(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    text.add(s);
    value(kind::string);
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) { return scalar(); }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) { return scalar(); }
  bool on_double(double, boost::json::string_view, boost::system::error_code&) { return scalar(); }
  bool on_bool(bool, boost::system::error_code&) { return scalar(); }
  bool on_null(boost::system::error_code&) {
    value(kind::null);
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }
  bool scalar() {
    value(kind::other);
    return true;
  }

  bool matches() const {
    return rootIsObject && !types.anyWrongKind() && !quotes.anyWrongKind() && types.matches(typeValue.empty()) &&
           quotes.matches(number.empty());
  }
};

bool readHeader(std::string_view text, std::string_view number) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  headerReader reader;
  reader.number = number;
  boost::json::basic_parser<headerReader> parser(options, std::move(reader));
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  return !ec && used == text.size() && parser.handler().matches();
}

}  // namespace

bool quoteHeaderMatches(std::string_view quote, std::string_view number) {
  if (quote.size() > maxQuoteBytes) return false;
  // A browser's string cut inside an emoji reads as U+FFFD, as it does in
  // every body; only then is the copy copied.
  if (json::hasLoneSurrogates(quote)) return readHeader(json::replaceLoneSurrogates(quote), number);
  return readHeader(quote, number);
}

}  // namespace tarvelo
