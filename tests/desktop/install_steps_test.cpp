// Each step of installing and uninstalling, with a stand-in for the
// processes it starts: the commands, the shortcuts and the autostart value
// held against literals.
#include <gtest/gtest.h>

#include "files.hpp"
#include "install.hpp"
#include "paths.hpp"
#include "recording_processes.hpp"

namespace tarvelo {
namespace {

namespace platformInstall = desktop::platformInstall;
using test::recordedCommand;
using test::recordingProcesses;

// Must stay above installPath, whose initialiser reads it. The platform is chosen at run time, so
// the expected texts of both branches are compiled everywhere and must stay valid on each.
const bool windows = paths::native::windowsRules();

// An install path as users have them, with a space and an apostrophe.
const std::string installPath =
    windows ? "C:\\Users\\Ana D'Ávila\\AppData\\Local\\Tarvelo\\Arquivador\\TarveloArquivador.exe"
            : "/home/ana d'ávila/.local/share/Tarvelo/Arquivador/tarvelo-arquivador";

// The size check comes first because the sizes are unsigned: with a shorter text the subtraction
// would wrap to a huge position and compare would throw.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The system program of a recorded command, by the full path that the
// system folder gives it: checked apart, then left out of the comparison.
void expectSystemProgram(recordedCommand& c, const std::string& relative) {
  // The leading backslash in `relative` makes the match start at a whole file name: "\reg.exe"
  // accepts "C:\Windows\System32\reg.exe" but not a path ending in "myreg.exe". A mismatch is
  // reported without ending the test.
  EXPECT_TRUE(paths::native::isAbsolute(c.program) && endsWith(c.program, relative)) << c.program;
  // Changes the caller's record, so that the later comparison with a literal does not depend on
  // where Windows is installed.
  c.program = relative;
}

class InstallStepsTest : public test::tempFolderTest {};

TEST_F(InstallStepsTest, TheShortcutsNameTheProgramItsArgumentsAndFolder) {
  recordingProcesses programs;
  const std::string folder = paths::native::join({root, "Programs", "Tarvelo"});
  // The processes are only recorded, but the file system is the real one, so `folder` has to lie
  // under the test's own root. Nothing here creates it beforehand.
  ASSERT_TRUE(platformInstall::shortcuts(nativeFileSystem(), programs, installPath, folder));
  if (windows) {
    // Stops the test before commands[0] would read an empty list.
    ASSERT_EQ(programs.commands.size(), 1u);
    recordedCommand c = programs.commands[0];
    expectSystemProgram(c, "\\WindowsPowerShell\\v1.0\\powershell.exe");
    // PowerShell reads two apostrophes inside a single-quoted string as one, so D'Ávila becomes
    // D''Ávila. A single one would end the string in the middle of the path.
    const std::string target = "'C:\\Users\\Ana D''Ávila\\AppData\\Local\\Tarvelo\\Arquivador\\TarveloArquivador.exe'";
    const std::string workingFolder = "'C:\\Users\\Ana D''Ávila\\AppData\\Local\\Tarvelo\\Arquivador'";
    const auto shortcut = [&](const std::string& name, const std::string& argument) {
      return "$s=$w.CreateShortcut('" + folder + "\\" + name + "');$s.TargetPath=" + target + ";$s.Arguments='" +
             argument + "';$s.WorkingDirectory=" + workingFolder + ";$s.Save();";
    };
    // One script makes all three shortcuts, so their order and every semicolon count in this
    // comparison.
    EXPECT_EQ(
        c, (recordedCommand{
               "run",
               "\\WindowsPowerShell\\v1.0\\powershell.exe",
               {"-NoProfile", "-NonInteractive", "-Command",
                "$w=New-Object -ComObject WScript.Shell;" + shortcut("Tarvelo Arquivador.lnk", "--open") +
                    shortcut("Parar arquivador.lnk", "--stop") + shortcut("Desinstalar arquivador.lnk", "--uninstall")},
               true}));
    return;
  }
  // Here the shortcuts are plain files, and no process may be started for them.
  EXPECT_TRUE(programs.commands.empty());
  // Exec is a command line, where the space in "ana d'ávila" would split the path without the
  // double quotes. Path takes the rest of its line and goes unquoted, and the apostrophe needs no
  // doubling in either.
  const auto entry = [](const std::string& name, const std::string& argument) {
    return "[Desktop Entry]\nType=Application\nName=" + name +
           "\nExec=\"/home/ana d'ávila/.local/share/Tarvelo/Arquivador/tarvelo-arquivador\" " + argument +
           "\nPath=/home/ana d'ávila/.local/share/Tarvelo/Arquivador\nTerminal=false\n";
  };
  EXPECT_EQ(test::readFile(folder + "/tarvelo-arquivador-open.desktop"), entry("Tarvelo Arquivador", "--open"));
  EXPECT_EQ(test::readFile(folder + "/tarvelo-arquivador-stop.desktop"), entry("Parar arquivador", "--stop"));
  EXPECT_EQ(test::readFile(folder + "/tarvelo-arquivador-uninstall.desktop"),
            entry("Desinstalar arquivador", "--uninstall"));
}

// Linux's autostart entry is a file in the user's own folder, which the
// program's install test reads; Windows' is a value that reg.exe writes.
TEST_F(InstallStepsTest, AutostartServesAtLogonAndIsRemovedAgain) {
  if (!windows) GTEST_SKIP() << "Linux autostarts through a file, read by InstallTest";
  recordingProcesses programs;
  ASSERT_TRUE(platformInstall::registerAutostart(nativeFileSystem(), programs, installPath));
  platformInstall::unregisterAutostart(nativeFileSystem(), programs);
  ASSERT_EQ(programs.commands.size(), 2u);
  // By reference, because the comparisons below read the shortened program from the list itself.
  for (auto& c : programs.commands) expectSystemProgram(c, "\\reg.exe");
  const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The data after /d is a single argument with its own double quotes inside, so that the command
  // line run at logon keeps the path whole despite its space. With /f, reg.exe replaces an
  // existing value without asking.
  EXPECT_EQ(
      programs.commands[0],
      (recordedCommand{
          "run",
          "\\reg.exe",
          {"add", key, "/v", "TarveloArquivador", "/t", "REG_SZ", "/d",
           "\"C:\\Users\\Ana D'Ávila\\AppData\\Local\\Tarvelo\\Arquivador\\TarveloArquivador.exe\" --serve", "/f"},
          true}));
  // /v limits the deletion to this one value; without it the command would not be aimed at the
  // program's own entry in a key that other programs share.
  EXPECT_EQ(programs.commands[1],
            (recordedCommand{"run", "\\reg.exe", {"delete", key, "/v", "TarveloArquivador", "/f"}, true}));
}

// No file needs to exist at these paths: the command is recorded, not run.
TEST_F(InstallStepsTest, TheRemovalWaitsAndThenRemovesTheThreeFiles) {
  recordingProcesses programs;
  const std::string folder = paths::native::dir(installPath);
  const std::string config = paths::native::join({folder, "config.json"});
  const std::string index = paths::native::join({folder, "archives.json"});
  ASSERT_TRUE(platformInstall::startRemoval(programs, installPath, config, index));
  ASSERT_EQ(programs.commands.size(), 1u);
  recordedCommand c = programs.commands[0];
  if (windows) {
    expectSystemProgram(c, "\\WindowsPowerShell\\v1.0\\powershell.exe");
    // Opens a quote and leaves it open: each use below adds a file name and the closing
    // apostrophe, as in "config.json'".
    const std::string quoted = "'C:\\Users\\Ana D''Ávila\\AppData\\Local\\Tarvelo\\Arquivador\\";
    // Lets the script go on past a file that is not there, such as an index never written, to the
    // next Remove-Item.
    const std::string tail = " -Force -ErrorAction SilentlyContinue";
    // The record begins with "start", where the shortcut and registry commands have "run". The
    // sleep has to come first, since Windows does not delete the file of a program that is still
    // running.
    EXPECT_EQ(c,
              (recordedCommand{"start",
                               "\\WindowsPowerShell\\v1.0\\powershell.exe",
                               {"-NoProfile", "-NonInteractive", "-Command",
                                "Start-Sleep -Seconds 2;Remove-Item -LiteralPath " + quoted + "TarveloArquivador.exe'" +
                                    tail + ";Remove-Item -LiteralPath " + quoted + "config.json'" + tail +
                                    ";Remove-Item -LiteralPath " + quoted + "archives.json'" + tail},
                               true}));
    return;
  }
  // The paths go as the script's arguments, never inside its text.
  EXPECT_EQ(c, (recordedCommand{"start",
                                "/bin/sh",
                                {"-c", "sleep 2; rm -f -- \"$1\" \"$2\" \"$3\"", "sh",
                                 "/home/ana d'ávila/.local/share/Tarvelo/Arquivador/tarvelo-arquivador",
                                 "/home/ana d'ávila/.local/share/Tarvelo/Arquivador/config.json",
                                 "/home/ana d'ávila/.local/share/Tarvelo/Arquivador/archives.json"},
                                true}));
}

}  // namespace
}  // namespace tarvelo
