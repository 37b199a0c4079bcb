#pragma once
// Base64 text forms of byte strings.

#include <string>
#include <string_view>

namespace tarvelo {

// The URL-safe alphabet (`-` and `_`) without padding: 32 bytes give 43
// characters.
std::string encodeBase64Url(std::string_view bytes);

}  // namespace tarvelo
