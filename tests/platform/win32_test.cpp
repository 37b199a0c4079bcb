// The form in which a path reaches the Windows file APIs: plain below 240
// bytes, where the system's own name handling applies; the `\\?\` form of
// that same handling from 240 bytes on, where the plain form would meet the
// 260-character limit on Windows. Wine has no such limit, so the rule is
// held to literal forms here rather than to what the file system accepts.
#include "win32_windows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvelo {
namespace {

TEST(Win32FilePathTest, LongPathsTakeTheVerbatimFormOfTheirNormalization) {
  const std::string a237(237, 'a');
  const std::wstring w237(237, L'a');
  const struct {
    const char* what;
    std::string path;
    std::wstring expected;
  } cases[] = {
      {"239 bytes", "C:\\" + std::string(236, 'a'), L"C:\\" + std::wstring(236, L'a')},
      {"239 bytes keep their trailing dot for the system to drop", "C:\\Padaria Ltda.\\" + std::string(222, 'a'),
       L"C:\\Padaria Ltda.\\" + std::wstring(222, L'a')},
      {"240 bytes", "C:\\" + a237, L"\\\\?\\C:\\" + w237},
      {"259 bytes", "C:\\" + std::string(256, 'a'), L"\\\\?\\C:\\" + std::wstring(256, L'a')},
      {"240 bytes with forward slashes and a dot element", "C:/x/./" + std::string(233, 'a'),
       L"\\\\?\\C:\\x\\" + std::wstring(233, L'a')},
      {"240 bytes drop a trailing dot as the plain form does", "C:\\Padaria Ltda.\\" + std::string(223, 'a'),
       L"\\\\?\\C:\\Padaria Ltda\\" + std::wstring(223, L'a')},
      {"a share of 240 bytes", "\\\\servidor\\docs\\" + std::string(224, 'a'),
       L"\\\\?\\UNC\\servidor\\docs\\" + std::wstring(224, L'a')},
      {"a relative path stays as it is", std::string(240, 'a'), std::wstring(240, L'a')},
      {"a verbatim path stays as it is", "\\\\?\\C:\\" + std::string(236, 'a'), L"\\\\?\\C:\\" + std::wstring(236, L'a')},
      {"UTF-8 counts in bytes: 123 characters, 242 bytes", "C:\\" + [] {
         std::string s;
         for (int i = 0; i < 119; ++i) s += "\xC3\xA7";
         return s;
       }() + "x",
       [] {
         std::wstring s = L"\\\\?\\C:\\";
         s += std::wstring(119, L'\u00E7');
         return s + L"x";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(win32::filePath(c.path), c.expected);
  }
}

}  // namespace
}  // namespace tarvelo
