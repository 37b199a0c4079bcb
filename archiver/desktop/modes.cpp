#include "modes.hpp"

#include <chrono>
#include <thread>

#include "application.hpp"
#include "config.hpp"
#include "http_server.hpp"
#include "install.hpp"
#include "local_client.hpp"
#include "memory.hpp"
#include "paths.hpp"
#include "system.hpp"

namespace tarvelo::desktop {
namespace {

std::string busyPort() {
  return "A porta local " + std::to_string(servicePort) + " está ocupada. Feche o outro aplicativo e tente novamente.";
}

enum class mode { serve, open, stop, uninstall, install };

// Only the first argument counts, and only on an exact match; none at all, or an unknown one such
// as "--Serve", means install.
mode modeOf(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return mode::install;
  const std::string& first = arguments.front();
  if (first == "--serve") return mode::serve;
  if (first == "--open") return mode::open;
  if (first == "--stop") return mode::stop;
  if (first == "--uninstall") return mode::uninstall;
  return mode::install;
}

outcome serveMode(fileSystem& fs, const layout& places, const config& loaded, bool openPage) {
  // Requests in a row reuse the memory of the one before; the server's
  // quiet spell gives it back. Set before the server's threads begin.
  keepFreedMemory();
  auto listening = httpServer::listen("127.0.0.1", servicePort);
  if (!listening) {
    // Another instance of this installation answers its status with our
    // token; anything else holding the port is another program.
    auto probed = send({"GET", "/status", {{"Authorization", "Bearer " + loaded.Token}}, ""}, std::chrono::seconds(2),
                       servicePort);
    if (probed && *probed == 200) {
      if (openPage) openSetup(loaded.Token);
      return {};
    }
    return error(busyPort());
  }
  httpServer& server = **listening;
  application app;
  app.files = &fs;
  app.cfg = loaded;
  app.configPath = places.configPath;
  app.indexPath = places.indexPath;
  app.stop = [&server] { server.stop(); };
  app.openFolder = openInExplorer;
  std::thread opener;
  if (openPage) {
    opener = std::thread([token = loaded.Token] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      openSetup(token);
    });
  }
  outcome served = server.serve(app);
  if (opener.joinable()) opener.join();
  return served;
}

}  // namespace

// A browser does not send the fragment to the server, so the token stays out of the request line.
void openSetup(const std::string& token) { openUrl(addressesFor(servicePort).localOrigin + "/#" + token); }

outcome run(const std::vector<std::string>& arguments) {
  TRY_ASSIGN(const std::string roaming, roamingAppData());
  const std::string local = localAppData();
  if (local.empty()) return error("Pasta de aplicativos do usuário não encontrada.");
  layout places;
  places.appFolder = paths::native::join({local, "Tarvelo", "Arquivador"});
  places.installPath = paths::native::join({places.appFolder, platformInstall::executableName()});
  places.configPath = paths::native::join({places.appFolder, "config.json"});
  places.indexPath = paths::native::join({places.appFolder, "archives.json"});
  TRY_ASSIGN(const std::string documentsFolder, documents());
  places.defaultRoot = paths::native::join({documentsFolder, "Tarvelo", "Orçamentos"});
  // The one file system of every mode, and the processes of installing:
  // all below is handed them.
  fileSystem& fs = nativeFileSystem();
  processes& programs = systemProcesses();
  TRY_ASSIGN(const config loaded, loadConfig(fs, places.configPath, places.defaultRoot));
  places.startMenu = platformInstall::startMenuFolder(roaming, local);

  switch (modeOf(arguments)) {
    case mode::stop:
      askToStop(loaded.Token);
      notify("Arquivador parado. Para retomar, abra Tarvelo Arquivador pelo menu Iniciar.");
      return {};
    case mode::uninstall:
      return uninstall(fs, programs, places, loaded.Token);
    case mode::serve:
      return serveMode(fs, places, loaded, false);
    case mode::open:
      return serveMode(fs, places, loaded, true);
    case mode::install:
      return install(fs, programs, places, loaded.Token);
  }
  return {};
}

}  // namespace tarvelo::desktop
