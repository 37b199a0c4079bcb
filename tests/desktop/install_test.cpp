#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "program_fixture.hpp"

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

class InstallTest : public test::programTest {
 protected:
  void SetUp() override {
    programTest::SetUp();
    installPath = paths::native::join({appFolder, windows ? "TarveloArquivador.exe" : "tarvelo-arquivador"});
    startMenu = windows ? paths::native::join({roaming, "Microsoft", "Windows", "Start Menu", "Programs", "Tarvelo"})
                        : paths::native::join({local, "applications", "tarvelo"});
  }
  // Both records are cleared even when an assertion ended the test early, so one test's install is
  // not found by the next.
  void TearDown() override {
    test::clearAutostart();
    test::clearInstalledApp();
    programTest::TearDown();
  }

  // A desktop entry of the installed program: its path here needs no
  // quoting beyond the double quotes (InstallStepsTest holds one that does).
  std::string entry(const std::string& name, const std::string& argument) const {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" + installPath + "\" " + argument +
           "\nPath=" + appFolder + "\nTerminal=false\n";
  }
  // Whether PowerShell was given a script that makes the three shortcuts in
  // the Start menu's folder to the installed program; the script's every
  // byte is held against a literal by InstallStepsTest.
  bool makesTheShortcuts(const standInRecord& r) const {
    const auto holds = [&](const std::string& part) { return r.size() == 5 && r[4].find(part) != std::string::npos; };
    return r.size() == 5 && r[0] == "powershell.exe" && r[1] == "-NoProfile" && r[2] == "-NonInteractive" &&
           r[3] == "-Command" && holds("'" + installPath + "'") &&
           holds("'" + paths::native::join({startMenu, "Tarvelo Arquivador.lnk"}) + "'") &&
           holds("'" + paths::native::join({startMenu, "Parar arquivador.lnk"}) + "'") &&
           holds("'" + paths::native::join({startMenu, "Desinstalar arquivador.lnk"}) + "'");
  }

  // Initialised with the object, because SetUp already chooses its paths by it.
  const bool windows = paths::native::windowsRules();
  std::string installPath, startMenu;
};

TEST_F(InstallTest, InstallsServesAndUninstallsKeepingTheQuotes) {
  auto& installer = start({});
  EXPECT_EQ(installer.wait(test::hangGuard), 0);
  EXPECT_FALSE(installer.message(test::quietSpell)) << "a good install says nothing";
  ASSERT_TRUE(serving()) << "the installed copy serves";
  EXPECT_TRUE(test::readFile(installPath) == test::readFile(program)) << "a byte-identical copy";
  EXPECT_EQ(test::autostartRecord(roaming),
            windows ? "\"" + installPath + "\" --serve" : entry("Tarvelo Arquivador", "--serve"));

  if (windows) {
    // Where a Windows user looks first to remove a program.
    const auto record = test::installedAppRecord();
    ASSERT_TRUE(record);
    const auto size = std::filesystem::file_size(test::fsPath(installPath));
    EXPECT_EQ(*record, (std::map<std::string, std::string>{
                           {"DisplayName", "Tarvelo Arquivador"},
                           {"DisplayVersion", "0.1.0"},
                           {"Publisher", "Tarvelo"},
                           {"DisplayIcon", installPath + ",0"},
                           {"UninstallString", "\"" + installPath + "\" --uninstall"},
                           {"InstallLocation", appFolder},
                           {"NoModify", "1"},
                           {"NoRepair", "1"},
                           {"EstimatedSize", std::to_string((size + 1023) / 1024)},
                       }));
    if (auto listed = test::installedAppsListed()) {
      EXPECT_NE(listed->find("Tarvelo Arquivador"), std::string::npos) << *listed;
    }
  } else {
    EXPECT_FALSE(test::installedAppRecord());
  }

  if (windows) {
    // PowerShell is a stand-in under test: the script is what it was given.
    ASSERT_TRUE(standInsStarted(1, runsPowerShell));
    const auto started = standInStarts(runsPowerShell);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(makesTheShortcuts(started[0])) << testing::PrintToString(started[0]);
  } else {
    EXPECT_EQ(test::readFile(paths::native::join({startMenu, "tarvelo-arquivador-open.desktop"})),
              entry("Tarvelo Arquivador", "--open"));
    EXPECT_EQ(test::readFile(paths::native::join({startMenu, "tarvelo-arquivador-stop.desktop"})),
              entry("Parar arquivador", "--stop"));
    EXPECT_EQ(test::readFile(paths::native::join({startMenu, "tarvelo-arquivador-uninstall.desktop"})),
              entry("Desinstalar arquivador", "--uninstall"));
  }
  ASSERT_TRUE(standInsStarted(1, opensThePage)) << "the installed copy opened the page";
  EXPECT_EQ(standInStarts(opensThePage).back().back(), "http://127.0.0.1:47831/#" + *tokenOnDisk());

  // A quote folder somewhere, in the index: uninstalling leaves it alone.
  const std::string quote = at("quotes/1042");
  std::filesystem::create_directories(test::fsPath(quote));
  test::writeFile(paths::native::join({quote, "orcamento-1042.pdf"}), "%PDF-1");
  test::writeFile(paths::native::join({appFolder, "archives.json"}),
                  "{\n  \"1042\": " + test::jsonString(quote) + "\n}");
  test::writeFile(paths::native::join({startMenu, "minha nota.txt"}), "mine");

  auto& remover = start({"--uninstall"});
  EXPECT_EQ(remover.message(test::hangGuard),
            "O arquivador será removido após fechar esta mensagem. As pastas dos orçamentos serão preservadas. "
            "Desvincule o aplicativo também no painel web.");
  EXPECT_EQ(remover.wait(test::hangGuard), 0);
  EXPECT_FALSE(status(*tokenOnDisk())) << "the running instance was stopped";
  EXPECT_FALSE(test::autostartRecord(roaming));
  EXPECT_FALSE(test::installedAppRecord());
  EXPECT_EQ(test::listNames(startMenu), std::vector<std::string>{"minha nota.txt"});
  std::filesystem::remove(test::fsPath(paths::native::join({startMenu, "minha nota.txt"})));

  if (windows) {
    const auto removal = [](const standInRecord& r) {
      return runsPowerShell(r) && r.back().rfind("Start-Sleep", 0) == 0;
    };
    ASSERT_TRUE(standInsStarted(1, removal)) << "the removal was started";
    const auto last = standInStarts(removal).back();
    const std::string tail = " -Force -ErrorAction SilentlyContinue";
    const std::string script = "Start-Sleep -Seconds 2;Remove-Item -LiteralPath '" + installPath + "'" + tail +
                               ";Remove-Item -LiteralPath '" + configPath + "'" + tail + ";Remove-Item -LiteralPath '" +
                               paths::native::join({appFolder, "archives.json"}) + "'" + tail;
    EXPECT_EQ(last, (std::vector<std::string>{"powershell.exe", "-NoProfile", "-NonInteractive", "-Command", script}));
  } else {
    // The removal waits 2 s for the program to end, then runs on its own.
    const auto deadline = std::chrono::steady_clock::now() + test::hangGuard;
    while (!test::listNames(appFolder).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(test::listNames(appFolder), std::vector<std::string>{}) << "program, config and index are gone";
  }
  EXPECT_EQ(test::readFile(paths::native::join({quote, "orcamento-1042.pdf"})), "%PDF-1");
}

// What Settings' "Desinstalar" runs: the entry's UninstallString as one
// command line. Only Windows has the entry.
TEST_F(InstallTest, TheInstalledAppsEntryStartsTheUninstall) {
  if (!windows) GTEST_SKIP() << "Linux lists the program through its desktop entries";
  ASSERT_EQ(start({}).wait(test::hangGuard), 0);
  ASSERT_TRUE(serving());
  const auto record = test::installedAppRecord();
  ASSERT_TRUE(record && record->count("UninstallString"));
  // The recorded string is used whole, so its quoting is tested along with the uninstall it
  // starts.
  started.push_back(test::startCommandLine(record->at("UninstallString"), environment));
  ASSERT_TRUE(started.back());
  EXPECT_EQ(started.back()->message(test::hangGuard),
            "O arquivador será removido após fechar esta mensagem. As pastas dos orçamentos serão preservadas. "
            "Desvincule o aplicativo também no painel web.");
  EXPECT_EQ(started.back()->wait(test::hangGuard), 0);
  EXPECT_FALSE(test::installedAppRecord());
  EXPECT_FALSE(test::autostartRecord(roaming));
}

// The Start-menu shortcut or Explorer may name the installed copy in other
// letters than the install wrote; it is the same file on Windows, so it is
// not copied onto itself, and the rest of the install runs as ever.
TEST_F(InstallTest, TheInstalledCopyRunByItsPathInAnotherCaseInstallsInPlace) {
  if (!windows) GTEST_SKIP() << "Linux names are case-sensitive: another case is another file";
  ASSERT_EQ(start({}).wait(test::hangGuard), 0);
  ASSERT_TRUE(serving());
  // The installed copy opens the page a moment after it starts serving.
  ASSERT_TRUE(standInsStarted(1, opensThePage));
  stopServer(*tokenOnDisk());
  test::clearAutostart();
  test::clearInstalledApp();
  const auto file = test::fsPath(installPath);
  const auto old = std::filesystem::last_write_time(file) - std::chrono::hours(24);
  // The stopped copy lets go of its file a moment after its last answer.
  std::error_code aged;
  const auto deadline = std::chrono::steady_clock::now() + test::hangGuard;
  for (;;) {
    std::filesystem::last_write_time(file, old, aged);
    if (!aged || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(aged) << aged.message();
  std::string otherCase = installPath;
  for (char& c : otherCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(otherCase, installPath);
  auto& again = startFrom(otherCase, {}, {});
  EXPECT_EQ(again.wait(test::hangGuard), 0);
  EXPECT_FALSE(again.message(test::quietSpell)) << "a good install says nothing";
  EXPECT_EQ(std::filesystem::last_write_time(file), old) << "the program was copied onto itself";
  EXPECT_TRUE(test::autostartRecord(roaming));
  EXPECT_TRUE(test::installedAppRecord());
  // Each install made the shortcuts and opened the page once.
  ASSERT_TRUE(standInsStarted(2, opensThePage)) << "the page";
  ASSERT_TRUE(standInsStarted(2, runsPowerShell)) << "the shortcuts";
  const auto started = standInStarts(runsPowerShell);
  ASSERT_EQ(started.size(), 2u);
  for (const auto& r : started) EXPECT_TRUE(makesTheShortcuts(r)) << testing::PrintToString(r);
  const std::string page = "http://127.0.0.1:47831/#" + *tokenOnDisk();
  for (const auto& opened : standInStarts(opensThePage)) EXPECT_EQ(opened.back(), page);
  ASSERT_TRUE(serving());
}

TEST_F(InstallTest, UninstallWithoutAnInstallIsHarmless) {
  auto& remover = start({"--uninstall"});
  EXPECT_TRUE(remover.message(test::hangGuard));
  EXPECT_EQ(remover.wait(test::hangGuard), 0);
  // The message above is the normal announcement; a second one would mean that removing something
  // absent was treated as a failure.
  EXPECT_FALSE(remover.message(test::quietSpell)) << "no error follows";
}

TEST_F(InstallTest, ALockedInstallPathIsReportedAndNothingIsRegistered) {
  std::filesystem::create_directories(test::fsPath(appFolder));
  // Declared outside the branch so that the file stays held until the test ends.
  std::unique_ptr<test::openHold> hold;
  if (windows) {
    // The old copy still running holds its file.
    test::writeFile(installPath, "old program");
    hold = test::holdOpen(installPath);
    ASSERT_TRUE(hold);
  } else {
    // Linux replaces running programs freely; a folder in the way fails the
    // same replacement.
    std::filesystem::create_directories(test::fsPath(installPath));
  }
  auto& installer = start({});
  auto shown = installer.message(test::hangGuard);
  ASSERT_TRUE(shown);
  const std::string prefix = "Feche o arquivador antigo e tente instalar novamente: ";
  // Only the program's own words are compared, because the text after them comes from the system
  // and varies with platform and language.
  EXPECT_EQ(shown->substr(0, prefix.size()), prefix);
  EXPECT_GT(shown->size(), prefix.size()) << "the platform's own text follows";
  // The failure is told by the message alone; the exit code is still 0.
  EXPECT_EQ(installer.wait(test::hangGuard), 0);
  // Copying comes before registering, so a failed copy must leave neither an autostart record nor
  // menu entries that point to the old program.
  EXPECT_FALSE(test::autostartRecord(roaming));
  EXPECT_FALSE(test::exists(startMenu));
}

}  // namespace
}  // namespace tarvelo
