#pragma once
// The program's fixed places, composed once at every start.

#include <string>

namespace tarvelo::desktop {

struct layout {
  std::string appFolder;    // local application data, then Tarvelo, Arquivador
  std::string installPath;  // the installed executable
  std::string configPath;   // config.json
  std::string indexPath;    // archives.json
  std::string defaultRoot;  // Documents, then Tarvelo, Orçamentos
  std::string startMenu;    // the folder of the three shortcuts
};

}  // namespace tarvelo::desktop
