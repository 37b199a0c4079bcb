/*
 * Decides which quote numbers may name a folder and translates between states, panel names and
 * folder suffixes by scanning the one table folderStates, so both directions agree.
 */
#include "folders.hpp"

#include <algorithm>
#include <regex>

namespace tarvelo {
namespace {

struct numberPatterns {
  std::regex number{"^[a-zA-Z0-9_-]{1,100}$"};
  // Matched against the whole number: `com1` is refused, `COM10` passes.
  std::regex reserved{"^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$", std::regex::icase};
};

const numberPatterns& patterns() {
  static const numberPatterns compiled;
  return compiled;
}

}  // namespace

bool validNumber(std::string_view number) {
  const auto& p = patterns();
  return std::regex_match(number.begin(), number.end(), p.number) &&
         !std::regex_match(number.begin(), number.end(), p.reserved);
}

std::optional<folderState> stateNamed(std::string_view name) {
  for (const auto& entry : folderStates) {
    if (entry.name == name) return entry.state;
  }
  return std::nullopt;
}

std::string_view suffixOf(folderState state) {
  for (const auto& entry : folderStates) {
    if (entry.state == state) return entry.suffix;
  }
  // Reached only by a value without a row in the table; the result then equals the active suffix.
  return {};
}

std::optional<folderState> stateOf(std::string_view name, std::string_view number) {
  // substr clamps, so a name shorter than the number compares unequal and leaves here.
  if (name.substr(0, number.size()) != number) return std::nullopt;
  const std::string_view rest = name.substr(std::min(number.size(), name.size()));
  // The whole remainder must match: for number `1`, folder `12 - CANCELADO` leaves `2 -
  // CANCELADO`, which is no suffix.
  for (const auto& entry : folderStates) {
    if (rest == entry.suffix) return entry.state;
  }
  return std::nullopt;
}

bool validFolderName(std::string_view name, std::string_view number) { return stateOf(name, number).has_value(); }

}  // namespace tarvelo
