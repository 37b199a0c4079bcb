#pragma once
// Where every start of the program begins: the fixed places on disk, the
// configuration, and the mode named by the first argument.

#include <string>
#include <vector>

#include "error.hpp"

namespace tarvelo::desktop {

// The program's fixed places, composed at every start.
struct layout {
  std::string appFolder;    // local application data, then Tarvelo, Arquivador
  std::string installPath;  // the installed executable
  std::string configPath;   // config.json
  std::string indexPath;    // archives.json
  std::string defaultRoot;  // Documents, then Tarvelo, Orçamentos
  std::string startMenu;    // the folder of the three shortcuts
};

// Acts on `arguments` (without the program's name): --serve, --open, --stop,
// --uninstall, or install for anything else. Errors end the run; main shows
// them.
status run(const std::vector<std::string>& arguments);

// Asks a running instance to stop, within 3 s in total; every outcome is fine.
void stop(const std::string& token);
// Opens the setup page, carrying the token in the address's fragment.
void openSetup(const std::string& token);

}  // namespace tarvelo::desktop
