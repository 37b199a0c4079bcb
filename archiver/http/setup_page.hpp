#pragma once
// The setup page: one fixed document, compiled in from its own HTML file.

#include <string_view>

#include "http.hpp"

namespace tarvelo {

// Fills `out` with the page, its content type and its Content-Security-Policy.
void setupPage(answer& out);

}  // namespace tarvelo
