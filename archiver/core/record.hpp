#pragma once
// Reading records: one walk over the members of a JSON object, in the order
// the text gives them, and the records of text fields read through it. The
// request bodies and config.json are read so, by the same rules.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json.hpp"

namespace tarvelo {

// One top-level member of a body: its name, unescaped, and the exact text
// of its value, as sent, a lone surrogate escape included.
struct member {
  std::string name;
  std::string_view literal;
};
using memberVisitor = std::function<outcome(const member&)>;

// Walks `body`, one JSON value, strictly, giving `visit` each member of the
// object in the body's order: an empty body is an error, and so is anything
// but white space after the value; the body null has no members; anything
// else but an object is an error. A lone surrogate escape, which browsers
// write for a string cut inside an emoji, is no error. An error of `visit`
// stops the walk. The literals live as long as the call.
outcome readMembers(std::string_view body, const memberVisitor& visit);

// The text of a JSON string literal, unescaped; a lone surrogate escape
// reads as U+FFFD.
result<std::string> stringValue(std::string_view literal);

// A text field's value from its literal: a string unescaped, empty for
// null, and an error for anything else.
result<std::string> readTextLiteral(std::string_view literal);

// What a member that the record lacks does: fail the read (a request body,
// where it is the panel's mistake), or nothing (config.json, which a later
// version may extend).
enum class unknownMembers { refused, ignored };

// Reads `body` into `fields` through readMembers: a member's field is picked
// by json::fieldFor, and of repeated members the last one in the body wins;
// a non-string is an error and `null` leaves a field empty. A lone surrogate
// escape reads as U+FFFD.
outcome decode(std::string_view body, std::span<const json::textField> fields,
               unknownMembers unknown = unknownMembers::refused);

}  // namespace tarvelo
