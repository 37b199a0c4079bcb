#include "paths.hpp"

#include <gtest/gtest.h>

namespace tarvelo::paths {
namespace {

struct absoluteCase {
  const char* path;
  bool windowsAbsolute;
  bool posixAbsolute;
};

TEST(PathsTest, AbsoluteFollowsEachFlavour) {
  static const absoluteCase cases[] = {
      {"C:\\Users\\Ana", true, false},
      {"c:/Users", true, false},
      {"C:\\", true, false},
      {"C:", false, false},
      {"C:Orçamentos", false, false},
      {"Orçamentos", false, false},
      {"\\\\server\\share\\folder", true, false},
      {"//server/share", true, true},
      {"\\\\?\\C:\\x", true, false},
      {"\\Users", false, false},
      {"/home/ana", false, true},
      {"1:\\x", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::isAbsolute(c.path), c.windowsAbsolute) << c.path;
    EXPECT_EQ(posix::isAbsolute(c.path), c.posixAbsolute) << c.path;
  }
}

struct cleanCase {
  const char* path;
  const char* cleaned;
};

TEST(PathsTest, WindowsCleanResolvesElementsAndWritesBackslashes) {
  static const cleanCase cases[] = {
      {"D:/Arquivo//Orçamentos/.", "D:\\Arquivo\\Orçamentos"},
      {"D:\\Arquivo\\Orçamentos\\", "D:\\Arquivo\\Orçamentos"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"C:\\a\\b\\..\\c\\.\\d", "C:\\a\\c\\d"},
      {"C:/", "C:\\"},
      {"C:", "C:."},
      {"a\\..\\..\\b", "..\\b"},
      {"", "."},
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"//server/share/", "\\\\server\\share\\"},
      {"\\\\?\\C:\\a\\.", "\\\\?\\C:\\a"},
      // A relative path never cleans into one that names a drive.
      {"./C:\\x", ".\\C:\\x"},
      {"a\\..\\C:\\y", ".\\C:\\y"},
      {".\\C:", ".\\C:"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::clean(c.path), c.cleaned) << c.path;
}

TEST(PathsTest, PosixCleanKeepsBackslashesAsText) {
  static const cleanCase cases[] = {
      {"/a//b/./c/", "/a/b/c"},
      {"/a/../../b", "/b"},
      {"a/../../b", "../b"},
      {"/", "/"},
      {"", "."},
      {"/a\\b/..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(posix::clean(c.path), c.cleaned) << c.path;
}

TEST(PathsTest, JoinSkipsEmptyElementsAndCleans) {
  EXPECT_EQ(windows::join({"C:\\Users\\Ana\\Documents", "Tarvelo", "Orçamentos"}),
            "C:\\Users\\Ana\\Documents\\Tarvelo\\Orçamentos");
  EXPECT_EQ(windows::join({"C:\\root\\", "", "1042"}), "C:\\root\\1042");
  EXPECT_EQ(windows::join({"D:/x", "../y"}), "D:\\y");
  EXPECT_EQ(windows::join({"", ""}), "");
  EXPECT_EQ(posix::join({"/home/ana/", "Tarvelo", "Orçamentos"}), "/home/ana/Tarvelo/Orçamentos");
  EXPECT_EQ(posix::join({"/x", "..", ".."}), "/");
}

struct splitCase {
  const char* path;
  const char* base;
  const char* dir;
};

TEST(PathsTest, WindowsBaseAndDir) {
  static const splitCase cases[] = {
      {"C:\\root\\1042 - CANCELADO", "1042 - CANCELADO", "C:\\root"},
      {"C:\\root\\1042\\\\", "1042", "C:\\root\\1042"},
      {"C:/root/config.json", "config.json", "C:\\root"},
      {"C:\\file", "file", "C:\\"},
      {"C:\\", "\\", "C:\\"},
      {"\\\\server\\share\\x", "x", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\", "\\\\server\\share"},
      {"name", "name", "."},
      {"", ".", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::base(c.path), c.base) << c.path;
    EXPECT_EQ(windows::dir(c.path), c.dir) << c.path;
  }
}

TEST(PathsTest, PosixBaseAndDir) {
  static const splitCase cases[] = {
      {"/root/1042 - CANCELADO", "1042 - CANCELADO", "/root"},
      {"/root/1042//", "1042", "/root/1042"},
      {"/file", "file", "/"},
      {"/", "/", "/"},
      {"C:\\root\\x", "C:\\root\\x", "."},
      {"name", "name", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix::base(c.path), c.base) << c.path;
    EXPECT_EQ(posix::dir(c.path), c.dir) << c.path;
  }
}

TEST(PathsTest, NativeRulesAreThePlatformsOwn) {
  if (native::windowsRules()) {
    EXPECT_TRUE(native::isAbsolute("C:\\x"));
    EXPECT_EQ(native::join({"C:\\a", "b"}), "C:\\a\\b");
  } else {
    EXPECT_TRUE(native::isAbsolute("/x"));
    EXPECT_FALSE(native::isAbsolute("C:\\x"));
    EXPECT_EQ(native::join({"/a", "b"}), "/a/b");
  }
}

// A company's folder is often "… Ltda." and a root typed by hand may end in a
// space. Windows' plain form drops those (the `\\?\` form, used for long
// paths, would not), so the root is kept as the name the system shows. The
// Windows rows run where the system's own normalization is there to ask,
// and the POSIX rows where names are kept as written.
TEST(PathsTest, PlainFormIsTheNameTheSystemShows) {
  const std::string longFolder = "C:\\" + std::string(300, 'x');
  static const cleanCase windowsCases[] = {
      {"C:\\t\\Padaria São João Ltda.\\Orçamentos", "C:\\t\\Padaria São João Ltda\\Orçamentos"},
      {"C:\\t\\Padaria São João Ltda.", "C:\\t\\Padaria São João Ltda"},
      // One pass leaves "Clientes.", which a later pass would drop again.
      {"C:\\t\\Clientes..\\Orçamentos", "C:\\t\\Clientes\\Orçamentos"},
      {"C:\\t\\Orçamentos ", "C:\\t\\Orçamentos"},
      {"C:\\t\\Orçamentos . .\\", "C:\\t\\Orçamentos"},
      // An inner element keeps its spaces in the plain form too.
      {"C:\\t\\a \\b", "C:\\t\\a \\b"},
      {"C:/t//x/../Ltda./a", "C:\\t\\Ltda\\a"},
      {"\\\\server\\share\\Cia.\\a", "\\\\server\\share\\Cia\\a"},
      {"C:\\", "C:\\"},
      // The literal form names exactly what it spells.
      {"\\\\?\\C:\\t\\Ltda.\\a", "\\\\?\\C:\\t\\Ltda.\\a"},
      {"relativo\\Ltda.", "relativo\\Ltda."},
  };
  static const cleanCase posixCases[] = {
      {"/t/Padaria São João Ltda./Orçamentos", "/t/Padaria São João Ltda./Orçamentos"},
      {"/t/Clientes../Orçamentos ", "/t/Clientes../Orçamentos "},
      {"/t//a/./b/", "/t/a/b"},
  };
  if (native::windowsRules()) {
    for (const auto& c : windowsCases) EXPECT_EQ(native::plainForm(c.path), c.cleaned) << c.path;
    // At any length: past 260 characters only the `\\?\` form reaches the file.
    EXPECT_EQ(native::plainForm(longFolder + "\\Ltda.\\Orçamentos "), longFolder + "\\Ltda\\Orçamentos");
    // A NUL names nothing; the file system refuses it whole.
    const std::string withNul("C:\\t\\Ltda.\0x", 12);
    EXPECT_EQ(native::plainForm(withNul), withNul);
  } else {
    for (const auto& c : posixCases) EXPECT_EQ(native::plainForm(c.path), c.cleaned) << c.path;
  }
}

}  // namespace
}  // namespace tarvelo::paths
