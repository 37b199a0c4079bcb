#pragma once
// Reading request bodies: one walk over the members of a JSON object, in the
// order the body gives them, and the records of text fields read through it.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json.hpp"

namespace tarvelo {

// Called for each member: its name, unescaped; the exact text of its value;
// and where that text begins in the body. An error stops the walk.
using memberVisitor = std::function<outcome(const std::string& name, std::string_view literal, std::size_t start)>;

// Walks `text`, one JSON value, strictly: an empty body is an error, and so
// is anything but white space after the value; the body null has no members;
// anything else but an object is an error. `escapes` says whether `text`
// holds any backslash at all, which spares the long strings a search.
// A lone surrogate escape must already be replaced (json::replaceLoneSurrogates).
outcome readMembers(std::string_view text, bool escapes, const memberVisitor& visit);

// The text of a JSON string literal, unescaped.
result<std::string> stringValue(std::string_view literal);

// A text field's value from its literal: a string is unescaped into `out`,
// null leaves `out` empty, anything else is an error.
outcome readTextLiteral(std::string_view literal, std::string& out);

// Reads `body` into `fields` through readMembers: a member the record lacks
// is an error; a member's field is picked by json::fieldFor, and of repeated
// members the last one in the body wins; a non-string is an error and `null`
// leaves a field empty. A lone surrogate escape reads as U+FFFD.
outcome decode(std::string_view body, std::span<const json::textField> fields);

}  // namespace tarvelo
