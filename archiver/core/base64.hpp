#pragma once
// Base64 text forms of byte strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// The URL-safe alphabet (`-` and `_`) without padding: 32 bytes give 43
// characters.
std::string encodeBase64Url(std::string_view bytes);

// Decodes standard Base64 (`+` and `/`, padding with `=` required) given
// in pieces, however it is split: the pieces of a JSON string as the
// parser unescapes them. Every `\r` and `\n` is skipped. Text that holds
// any other character outside the alphabet, lacks its padding, or has
// anything but line breaks after the padding is no Base64; the decoder
// says so at the first piece that shows it.
class base64Decoder {
 public:
  // Decodes `piece` to `out`, which may be the start of `piece`'s own
  // memory or lie anywhere before it (the decoder writes behind what it
  // reads) and has room for piece.size() / 4 * 3 + 6 bytes. Returns how
  // many bytes it wrote, none once the text cannot be Base64.
  std::optional<std::size_t> write(std::string_view piece, char* out);
  // True when the pieces given, all together, are Base64.
  bool finish() const { return !failed_ && have_ == 0 && paddingLeft_ == 0; }

 private:
  std::uint32_t pending_ = 0;  // the sextets of a quantum the pieces have begun
  int have_ = 0;               // how many
  bool padded_ = false;        // the padding has begun
  int paddingLeft_ = 0;        // the `=` it still lacks
  bool failed_ = false;
};

// The whole of `text` into `out`, as base64Decoder does: the number of
// bytes decoded, or none when `text` is no Base64.
std::optional<std::size_t> decodeBase64Into(std::string_view text, char* out);

// The same into a string of any allocator, sized to what was decoded.
// False, with `out` unspecified, where decodeBase64Into gives none.
template <class String>
bool decodeBase64(std::string_view text, String& out) {
  out.resize(text.size() / 4 * 3 + 6);
  const auto decoded = decodeBase64Into(text, out.data());
  if (!decoded) return false;
  out.resize(*decoded);
  return true;
}

}  // namespace tarvelo
