#pragma once
// Strict decoding of request bodies into records of text fields.

#include <span>
#include <string_view>

#include "error.hpp"
#include "json.hpp"

namespace tarvelo {

// Reads `body`, one JSON value, into `fields`: a member the record lacks is
// an error; a name matches a field exactly or, failing that, without regard
// to case; of repeated members the last wins; a non-string is an error and
// `null` leaves a field empty; the body `null` decodes like `{}`; an empty
// body is an error, and so is anything but white space after the value
// ("Dados extras"). A lone surrogate escape reads as U+FFFD.
outcome decode(std::string_view body, std::span<const json::textField> fields);

}  // namespace tarvelo
