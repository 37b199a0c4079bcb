// The installer is usually run from Downloads, where a web page can drop
// files. Programs and DLLs planted there, named like the system's, must
// never run: not at install, and not in the installed copy it starts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "program_fixture.hpp"

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

class PlantingTest : public test::programTest {
 protected:
  // The markers that planted files left in `folder`: "<name>.ran".
  static std::vector<std::string> markers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& name : test::listNames(folder)) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".ran") found.push_back(name);
    }
    return found;
  }
  static void removeMarkers(const std::string& folder) {
    for (const auto& name : markers(folder)) std::filesystem::remove(test::fsPath(paths::native::join({folder, name})));
  }
};

// Windows only: Linux starts its helpers through PATH and loads no DLL by a
// search of the program's folder.
TEST_F(PlantingTest, NothingPlantedBesideTheInstallerRuns) {
  if (!paths::native::windowsRules()) GTEST_SKIP() << "the Windows program and DLL search";
  const std::string downloads = at("Downloads");
  std::filesystem::create_directories(test::fsPath(downloads));
  const std::string installer = paths::native::join({downloads, "TarveloArquivador.exe"});
  test::copyExecutable(test::programPath(), installer);
  for (const char* name : {"reg.exe", "powershell.exe", "rundll32.exe", "explorer.exe", "cmd.exe"}) {
    test::copyExecutable(test::plantedProgramPath(), paths::native::join({downloads, name}));
  }
  test::copyExecutable(test::plantedDllPath(), paths::native::join({downloads, "bcrypt.dll"}));

  // The control: a careless program in the same folder does run the planted
  // files, so the search here is the one Windows makes.
  const std::string careless = paths::native::join({downloads, "careless.exe"});
  test::copyExecutable(test::carelessProgramPath(), careless);
  EXPECT_EQ(startFrom(careless, downloads, {}).wait(test::hangGuard), 0);
  ASSERT_EQ(markers(downloads), (std::vector<std::string>{"bcrypt.dll.ran", "powershell.exe.ran"}))
      << "this environment does not search beside the program as Windows does";
  removeMarkers(downloads);

  auto& installing = startFrom(installer, downloads, {});
  EXPECT_EQ(installing.wait(test::hangGuard), 0);
  EXPECT_FALSE(installing.message(test::quietSpell)) << "the install succeeded";
  ASSERT_TRUE(serving()) << "the installed copy serves";
  ASSERT_TRUE(standInsStarted(2)) << "the shortcuts were made and the page opened, by the system's programs";
  auto& opening = startFrom(installer, downloads, {"--open"});
  EXPECT_EQ(opening.wait(test::hangGuard), 0);
  ASSERT_TRUE(standInsStarted(3)) << "--open from Downloads opened the page through the system's rundll32.exe";

  EXPECT_EQ(markers(downloads), std::vector<std::string>{}) << "a planted file ran";
  const std::string installPath = paths::native::join({appFolder, "TarveloArquivador.exe"});
  EXPECT_EQ(test::autostartRecord(roaming), "\"" + installPath + "\" --serve") << "the system's reg.exe registered it";
  ASSERT_TRUE(tokenOnDisk());
  EXPECT_NE(*tokenOnDisk(), std::string(43, 'A')) << "the token came from the system's random source";
  test::clearAutostart();
}

// The entry point limits every later load to the system folder, and each
// load by name asks for the system folder itself as well; this holds the
// second alone. Every DLL that the program loads by name is planted beside
// the loader, which runs in that folder too, and Wine is told to look for
// each on disk first, as Windows does for a DLL that is no KnownDLL.
TEST_F(PlantingTest, EachDllLoadedByNameComesFromTheSystemFolder) {
  if (!paths::native::windowsRules()) GTEST_SKIP() << "the Windows DLL search";
  const std::string downloads = at("Downloads");
  std::filesystem::create_directories(test::fsPath(downloads));
  const std::string loader = paths::native::join({downloads, "loader.exe"});
  test::copyExecutable(test::systemLoaderPath(), loader);
  const std::vector<std::string> names = {"bcrypt.dll", "mswsock.dll", "user32.dll", "shell32.dll"};
  for (const auto& name : names) test::copyExecutable(test::plantedDllPath(), paths::native::join({downloads, name}));
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  auto& loading = startFrom(loader, downloads, {},
                            {{"WINEDLLOVERRIDES", std::string(overrides ? overrides : "") +
                                                      ";bcrypt,mswsock,user32,shell32=n,b"}});
  EXPECT_EQ(loading.wait(test::hangGuard), 0) << "DLLs that did not come from the system folder";
  EXPECT_EQ(markers(downloads), std::vector<std::string>{}) << "a planted DLL was loaded";
}

}  // namespace
}  // namespace tarvelo
