#pragma once
// Small rules on text that more than one layer follows.

#include <string_view>

namespace tarvelo {

// True when `a` and `b` are equal without regard to ASCII case: header
// names, JSON member names, file names on a case-insensitive volume.
bool equalFoldAscii(std::string_view a, std::string_view b);

}  // namespace tarvelo
