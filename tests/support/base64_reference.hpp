#pragma once
// The plain reading of standard Base64, written for clarity and not speed,
// to hold the program's fast decoder against in tests and fuzzing.

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::test {

// The plain reading of standard Base64, to hold the fast decoder against:
// line breaks dropped, whole quanta, padding only at the very end.
inline std::optional<std::string> referenceBase64Decode(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != '\r' && c != '\n') s.push_back(c);
  }
  if (s.size() % 4 != 0) return std::nullopt;
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t q = 0; q < s.size(); q += 4) {
    const bool last = q + 4 == s.size();
    int v[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[q + k];
      if (c == '=') {
        if (!last || k < 2 || (k == 2 && s[q + 3] != '=')) return std::nullopt;
        v[k] = 0;
        ++pads;
        continue;
      }
      if (pads > 0) return std::nullopt;
      const auto at = alphabet.find(c);
      if (at == std::string::npos) return std::nullopt;
      v[k] = static_cast<int>(at);
    }
    const unsigned n = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<char>(n >> 16));
    if (pads < 2) out.push_back(static_cast<char>(n >> 8));
    if (pads < 1) out.push_back(static_cast<char>(n));
  }
  return out;
}

}  // namespace tarvelo::test
