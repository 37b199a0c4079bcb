#include "install.hpp"

#include <chrono>
#include <thread>

#include "atomic_file.hpp"
#include "error.hpp"
#include "fs.hpp"
#include "local_client.hpp"
#include "paths.hpp"
#include "system.hpp"

namespace tarvelo::desktop {

outcome install(fileSystem& fs, processes& programs, const layout& places, const std::string& token) {
  TRY_ASSIGN(const std::string running, executablePath());
  askToStop(token);  // a running instance lets go of the installed executable
  if (!samePath(running, places.installPath)) {
    TRY_ASSIGN(const std::string bytes, fs.readFile(running));
    // Atomic replacement: a failed copy never leaves a half-written program
    // where autostart will run it. While the old copy still runs and holds
    // the file, the replacement fails; the attempts wait that out.
    constexpr int attempts = 10;
    outcome copied;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      copied = atomicWrite(fs, places.installPath, bytes, fileMode::program);
      if (copied) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (!copied) {
      return error(formatMessage("Feche o arquivador antigo e tente instalar novamente: %w", copied.error().message()));
    }
  }
  if (auto registered = platformInstall::registerAutostart(fs, programs, places.installPath); !registered) {
    return error(formatMessage("Não foi possível configurar a inicialização: %w", registered.error().message()));
  }
  platformInstall::registerInstalledApp(fs, places.installPath);
  if (auto made = platformInstall::shortcuts(fs, programs, places.installPath, places.startMenu); !made) {
    return error(formatMessage("Não foi possível criar os atalhos: %w", made.error().message()));
  }
  return programs.start(quiet(command{places.installPath, {"--open"}}));
}

outcome uninstall(fileSystem& fs, processes& programs, const layout& places, const std::string& token) {
  askToStop(token);
  platformInstall::unregisterAutostart(fs, programs);
  for (const char* const* name = platformInstall::shortcutNames(); *name != nullptr; ++name) {
    (void)fs.remove(paths::native::join({places.startMenu, *name}));
  }
  (void)fs.removeFolder(places.startMenu);  // only an empty folder goes
  platformInstall::unregisterInstalledApp();
  notify(
      "O arquivador será removido após fechar esta mensagem. As pastas dos orçamentos serão preservadas. "
      "Desvincule o aplicativo também no painel web.");
  if (auto started = platformInstall::startRemoval(programs, places.installPath, places.configPath, places.indexPath);
      !started) {
    return error(formatMessage(
        "A inicialização automática foi removida, mas não foi possível remover os arquivos do aplicativo: %w",
        started.error().message()));
  }
  return {};
}

}  // namespace tarvelo::desktop
