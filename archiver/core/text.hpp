#pragma once
// Small rules on text that more than one layer follows.

#include <string_view>

namespace tarvelo {

// True when `a` and `b` are equal without regard to ASCII case: header
// names, JSON member names, file names on a case-insensitive volume.
bool equalFoldAscii(std::string_view a, std::string_view b);

// The value of a hexadecimal digit in either case, -1 for any other
// character: JSON's \u escapes.
constexpr int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tarvelo
