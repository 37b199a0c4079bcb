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
// `out`, which may be the start of `text`'s own memory or anywhere before
// it (the decoder writes behind what it reads), with room for the decoded
// bytes and three more; every `\r` and `\n` is skipped. Returns the number
// of bytes decoded, or none when `text` holds any other character outside
// the alphabet, lacks its padding, or has anything but line breaks after
// the padding.
std::optional<std::size_t> decodeBase64Into(std::string_view text, char* out);

// The same for the JSON string whose opening quote stands at `open` in
// `text`, read as a JSON reader unescapes it, from the text itself: escaped
// line breaks are skipped, `\/` and a \u escape of an ASCII character read
// as what they stand for, and any other escape, a raw control character
// (line breaks included, which JSON forbids) or a missing closing quote
// fail it. Gives where the string ended, after its closing quote, and the
// number of bytes decoded.
struct base64Literal {
  std::size_t end;
  std::size_t bytes;
};
std::optional<base64Literal> decodeBase64Literal(std::string_view text, std::size_t open, char* out);

}  // namespace tarvelo
