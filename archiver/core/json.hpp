#pragma once
// JSON text as this program writes and reads it, on top of Boost.JSON:
// writing (json_write.cpp), a small text read into a tree (json_read.cpp)
// and the rule by which a member's name picks a record's field
// (json_fields.cpp). Every read on a request's path goes by the parser's
// events instead (json_events.hpp).
//
// Every writer escapes strings the same way: `"` and `\` with a backslash;
// control characters as \n, \r, \t or \u00XX; `<`, `>` and `&` as \u003c,
// \u003e and \u0026; U+2028 and U+2029 as \u2028 and \u2029; every other
// character, non-ASCII included, as its UTF-8. A byte that is not part of
// valid UTF-8 is written as \ufffd, so the output is always valid JSON.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace tarvelo::json {

// Appends `text` as a quoted, escaped JSON string.
void appendQuoted(std::string& out, std::string_view text);

// One line of JSON: no white space, object members sorted by the bytes of
// their names.
std::string compact(const boost::json::value& value);

// The indented form: members in their stored order, each on a line of its own
// indented by two spaces per level, `"name": value`, and no line break after
// the closing bracket. An empty object or array is `{}` or `[]`.
std::string indented(const boost::json::value& value);
// The same for an object whose members are all strings, in the order given,
// without a document tree built for it (an index is 100,000 of them).
std::string indented(std::span<const std::pair<std::string_view, std::string_view>> members);

// Parses one JSON text. Boost.JSON's strictness applies: a byte-order mark,
// invalid UTF-8 or trailing data make it fail.
result<boost::json::value> parse(std::string_view text);

// The one rule by which a member's name picks a field of a record: the field
// of exactly that name or, failing that, the first whose name is equal
// without regard to ASCII case. Returns the field's index in `names`, none
// when no field matches. Readers apply the members in their order, so of
// repeated members the last one wins.
std::optional<std::size_t> fieldFor(std::span<const std::string_view> names, std::string_view name);

// A text member of a record read from JSON (record.hpp).
struct textField {
  std::string_view name;
  std::string* target;
};

}  // namespace tarvelo::json
