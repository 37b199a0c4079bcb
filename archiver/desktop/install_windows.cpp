// Installing on Windows: the Run key through reg.exe, the entry of Installed
// apps, Start-menu shortcuts and the final removal through PowerShell.
#include "command_line.hpp"
#include "fs.hpp"
#include "install.hpp"
#include "paths.hpp"
#include "system.hpp"

namespace tarvelo::desktop::platformInstall {
namespace {

// reg.exe takes the root as part of the key's text, so HKCU is written here, while uninstallKey
// leaves it out.
const char* const runKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Below HKEY_CURRENT_USER: where Settings finds the programs installed for
// this user alone.
const char* const uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarveloArquivador";
// The order must match the arguments in shortcuts(), which pairs them by index; the null ends the
// walk over shortcutNames().
const char* const names[] = {"Tarvelo Arquivador.lnk", "Parar arquivador.lnk", "Desinstalar arquivador.lnk", nullptr};

// The whole script travels as the one argument of -Command, so any path put into it has to pass
// through psQuote first. -NoProfile keeps the user's profile scripts from running before it.
command powershell(std::string script) {
  return quiet(command{systemProgram("WindowsPowerShell\\v1.0\\powershell.exe"),
                       {"-NoProfile", "-NonInteractive", "-Command", std::move(script)}});
}

}  // namespace

std::string executableName() { return "TarveloArquivador.exe"; }

std::string startMenuFolder(const std::string& roaming, const std::string&) {
  return paths::windows::join({roaming, "Microsoft", "Windows", "Start Menu", "Programs", "Tarvelo"});
}

outcome registerAutostart(fileSystem&, processes& programs, const std::string& installPath) {
  return programs.run(quiet(command{
      systemProgram("reg.exe"),
      {"add", runKey, "/v", "TarveloArquivador", "/t", "REG_SZ", "/d", "\"" + installPath + "\" --serve", "/f"}}));
}

void unregisterAutostart(fileSystem&, processes& programs) {
  (void)programs.run(quiet(command{systemProgram("reg.exe"), {"delete", runKey, "/v", "TarveloArquivador", "/f"}}));
}

// Through the registry API, in one step: reg.exe writes one value a run.
void registerInstalledApp(fileSystem& fs, const std::string& installPath) {
  auto program = fs.readFile(installPath);
  const auto kib = static_cast<std::uint32_t>(program ? (program->size() + 1023) / 1024 : 0);
  (void)writeUserRegistryKey(uninstallKey, {
                                               {"DisplayName", "Tarvelo Arquivador", {}},
                                               {"DisplayVersion", TARVELO_VERSION, {}},
                                               {"Publisher", "Tarvelo", {}},
                                               {"DisplayIcon", installPath + ",0", {}},
                                               {"UninstallString", "\"" + installPath + "\" --uninstall", {}},
                                               {"InstallLocation", paths::windows::dir(installPath), {}},
                                               {"NoModify", "", 1},
                                               {"NoRepair", "", 1},
                                               {"EstimatedSize", "", kib},
                                           });
}

void unregisterInstalledApp() { (void)removeUserRegistryKey(uninstallKey); }

outcome shortcuts(fileSystem& fs, processes& programs, const std::string& target, const std::string& folder) {
  TRY(fs.createFolders(folder));
  const std::string workingFolder = paths::windows::dir(target);
  static const char* const arguments[] = {"--open", "--stop", "--uninstall"};
  std::string script = "$w=New-Object -ComObject WScript.Shell;";
  for (int i = 0; i < 3; ++i) {
    script += "$s=$w.CreateShortcut(" + psQuote(paths::windows::join({folder, names[i]})) +
              ");$s.TargetPath=" + psQuote(target) + ";$s.Arguments=" + psQuote(arguments[i]) +
              ";$s.WorkingDirectory=" + psQuote(workingFolder) + ";$s.Save();";
  }
  return programs.run(powershell(std::move(script)));
}

const char* const* shortcutNames() { return names; }

outcome startRemoval(processes& programs, const std::string& installPath, const std::string& configPath,
                     const std::string& indexPath) {
  const std::string tail = " -Force -ErrorAction SilentlyContinue";
  const std::string script = "Start-Sleep -Seconds 2;Remove-Item -LiteralPath " + psQuote(installPath) + tail +
                             ";Remove-Item -LiteralPath " + psQuote(configPath) + tail + ";Remove-Item -LiteralPath " +
                             psQuote(indexPath) + tail;
  return programs.start(powershell(script));
}

}  // namespace tarvelo::desktop::platformInstall
