// Installing on Linux: an XDG autostart entry, three menu entries, and a
// detached shell that removes the program's files after it has ended.
#include "atomic_file.hpp"
#include "command_line.hpp"
#include "fs.hpp"
#include "install.hpp"
#include "paths.hpp"
#include "system.hpp"

namespace tarvelo::desktop::platformInstall {
namespace {

// The closing null ends the walk that uninstall makes over shortcutNames(). shortcuts() picks the
// names by index, so their order decides which file gets which action.
const char* const names[] = {"tarvelo-arquivador-open.desktop", "tarvelo-arquivador-stop.desktop",
                             "tarvelo-arquivador-uninstall.desktop", nullptr};

// `name` and the folder are escaped because a raw line break would begin a new key. `argument` is
// written unquoted, so it must be a plain option such as `--open`.
std::string entry(const std::string& name, const std::string& target, const std::string& argument) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         desktopEntryString(name) +
         "\n"
         "Exec=" +
         desktopExecQuote(target) + " " + argument +
         "\n"
         "Path=" +
         desktopEntryString(paths::posix::dir(target)) +
         "\n"
         "Terminal=false\n";
}

// Registering and unregistering both take the path from here, so they act on the same file.
result<std::string> autostartPath() {
  TRY_ASSIGN(const std::string roaming, roamingAppData());
  return paths::posix::join({roaming, "autostart", "tarvelo-arquivador.desktop"});
}

outcome writeEntry(fileSystem& fs, const std::string& path, const std::string& content) {
  TRY(fs.createFolders(paths::posix::dir(path)));
  return atomicWrite(fs, path, content);
}

}  // namespace

std::string executableName() { return "tarvelo-arquivador"; }

std::string startMenuFolder(const std::string&, const std::string& local) {
  return paths::posix::join({local, "applications", "tarvelo"});
}

outcome registerAutostart(fileSystem& fs, processes&, const std::string& installPath) {
  TRY_ASSIGN(const std::string path, autostartPath());
  return writeEntry(fs, path, entry("Tarvelo Arquivador", installPath, "--serve"));
}

void unregisterAutostart(fileSystem& fs, processes&) {
  if (auto path = autostartPath()) (void)fs.remove(*path);
}

// The desktop entries of shortcuts() are how Linux desktops list programs.
void registerInstalledApp(fileSystem&, const std::string&) {}
void unregisterInstalledApp() {}

outcome shortcuts(fileSystem& fs, processes&, const std::string& target, const std::string& folder) {
  TRY(fs.createFolders(folder));
  TRY(writeEntry(fs, paths::posix::join({folder, names[0]}), entry("Tarvelo Arquivador", target, "--open")));
  TRY(writeEntry(fs, paths::posix::join({folder, names[1]}), entry("Parar arquivador", target, "--stop")));
  return writeEntry(fs, paths::posix::join({folder, names[2]}), entry("Desinstalar arquivador", target, "--uninstall"));
}

const char* const* shortcutNames() { return names; }

outcome startRemoval(processes& programs, const std::string& installPath, const std::string& configPath,
                     const std::string& indexPath) {
  // The paths travel as the script's own arguments, never inside its text.
  return programs.start(quiet(
      command{"/bin/sh", {"-c", "sleep 2; rm -f -- \"$1\" \"$2\" \"$3\"", "sh", installPath, configPath, indexPath}}));
}

}  // namespace tarvelo::desktop::platformInstall
