#pragma once
// Base64 text forms of byte strings.

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// The URL-safe alphabet (`-` and `_`) without padding: 32 bytes give 43
// characters.
std::string encodeBase64Url(std::string_view bytes);

// Decodes standard Base64 (`+` and `/`, padding with `=` required) into
// `out`, which may be the start of `text`'s own memory (the decoder writes
// behind what it reads), with room for the decoded bytes and three more;
// every `\r` and `\n` is skipped. Returns the number of bytes decoded, or
// none when `text` holds any other character outside the alphabet, lacks
// its padding, or has anything but line breaks after the padding.
std::optional<std::size_t> decodeBase64Into(std::string_view text, char* out);

// The same into a string of any allocator, sized to what was decoded.
// False, with `out` unspecified, where decodeBase64Into gives none.
template <class String>
bool decodeBase64(std::string_view text, String& out) {
  out.resize(text.size() / 4 * 3 + 3);
  const auto decoded = decodeBase64Into(text, out.data());
  if (!decoded) return false;
  out.resize(*decoded);
  return true;
}

}  // namespace tarvelo
