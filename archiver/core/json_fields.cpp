// The one rule by which a member's name picks a field of a record.
#include "json.hpp"
#include "text.hpp"

namespace tarvelo::json {

std::optional<std::size_t> fieldFor(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equalFoldAscii(names[i], name)) return i;
  }
  return std::nullopt;
}

}  // namespace tarvelo::json
