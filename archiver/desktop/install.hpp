#pragma once
// Installing for the current user, and uninstalling. The shared steps live
// in install.cpp; what differs per platform (autostart, shortcuts, the
// removal that outlives the process) in install_windows.cpp and
// install_posix.cpp.

#include <string>

#include "error.hpp"
#include "fs.hpp"
#include "places.hpp"
#include "system.hpp"

namespace tarvelo::desktop {

// Each file operation of both goes through `fs`, and each process they
// start through `programs`.
outcome install(fileSystem& fs, processes& programs, const layout& places, const std::string& token);
outcome uninstall(fileSystem& fs, processes& programs, const layout& places, const std::string& token);

// Platform parts.
namespace platformInstall {
// The installed executable's file name.
std::string executableName();
// The folder of the shortcuts, below the roaming and local data folders.
std::string startMenuFolder(const std::string& roaming, const std::string& local);
outcome registerAutostart(fileSystem& fs, processes& programs, const std::string& installPath);
void unregisterAutostart(fileSystem& fs, processes& programs);
// Lists the program where the system lists installed programs for removal
// (Windows' Installed apps; on Linux the shortcuts already are that). Best
// effort: failures are ignored.
void registerInstalledApp(fileSystem& fs, const std::string& installPath);
void unregisterInstalledApp();
// Creates the three shortcuts (open, stop, uninstall) in `folder`.
outcome shortcuts(fileSystem& fs, processes& programs, const std::string& target, const std::string& folder);
// The shortcut files' names, in the order they are removed.
const char* const* shortcutNames();
// Starts, hidden and detached, a process that waits 2 s and then removes
// these files, ignoring any that are missing or locked.
outcome startRemoval(processes& programs, const std::string& installPath, const std::string& configPath,
                     const std::string& indexPath);
}  // namespace platformInstall

}  // namespace tarvelo::desktop
