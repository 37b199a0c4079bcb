#pragma once
// Where every start of the program begins: the fixed places on disk, the
// configuration, and the mode named by the first argument.

#include <string>
#include <vector>

#include "error.hpp"
#include "places.hpp"

namespace tarvelo::desktop {

// Acts on `arguments` (without the program's name): --serve, --open, --stop,
// --uninstall, or install for anything else. Errors end the run; main shows
// them.
outcome run(const std::vector<std::string>& arguments);

// Opens the setup page, carrying the token in the address's fragment.
void openSetup(const std::string& token);

}  // namespace tarvelo::desktop
