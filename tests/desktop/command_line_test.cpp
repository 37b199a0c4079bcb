#include "command_line.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "paths.hpp"
#include "program.hpp"
#include "system.hpp"

#include <chrono>
#include <thread>

namespace tarvelo::desktop {
namespace {

TEST(CommandLineTest, WindowsQuotingRules) {
  static const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\Program Files\\x\\", "\"C:\\Program Files\\x\\\\\""},
      {"C:\\no\\spaces\\", "C:\\no\\spaces\\"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\"C:\\x.exe\" --serve", "\"\\\"C:\\x.exe\\\" --serve\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsQuote(c.argument), c.quoted) << c.argument;
  EXPECT_EQ(windowsCommandLine("reg.exe", {"add", "a b"}), "reg.exe add \"a b\"");
}

// PowerShell also takes the curly forms U+2018 to U+201B as single quotes, so an undoubled one
// would end the literal early. Each is doubled as itself, not turned into an ASCII apostrophe.
TEST(CommandLineTest, PowerShellLiteralsDoubleEveryKindOfApostrophe) {
  static const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"C:\\Users\\Ana", "'C:\\Users\\Ana'"},
      {"O'Brien", "'O''Brien'"},
      {"D\xe2\x80\x99\xc3\x81vila", "'D\xe2\x80\x99\xe2\x80\x99\xc3\x81vila'"},  // D’Ávila
      {"\xe2\x80\x98\xe2\x80\x9a\xe2\x80\x9b",
       "'\xe2\x80\x98\xe2\x80\x98\xe2\x80\x9a\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9b'"},
      {"\xe2\x80\x9c\"$x", "'\xe2\x80\x9c\"$x'"},  // double quotes and $ mean nothing inside
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(psQuote(c.text), c.quoted) << c.text;
}

TEST(CommandLineTest, DesktopEntryQuoting) {
  EXPECT_EQ(desktopExecQuote("/home/ana/.local/share/Tarvelo/Arquivador/tarvelo-arquivador"),
            "\"/home/ana/.local/share/Tarvelo/Arquivador/tarvelo-arquivador\"");
  // Two layers of escaping: a quote first becomes \" for Exec, then the entry's string rule
  // doubles the backslash, giving \\". A single backslash therefore ends up as four. The percent
  // sign is doubled because it starts a field code.
  EXPECT_EQ(desktopExecQuote("/home/O'Brien \"x\" $HOME `a` 100%\\"),
            "\"/home/O'Brien \\\\\"x\\\\\" \\\\$HOME \\\\`a\\\\` 100%%\\\\\\\\\"");
  EXPECT_EQ(desktopEntryString("a\\b\nc"), "a\\\\b\\nc");
}

class ChildProcessTest : public test::tempFolderTest {
 protected:
  void SetUp() override {
    tempFolderTest::SetUp();
    log = at("log");
    standIn = at(paths::native::windowsRules() ? "echo.exe" : "echo");
    test::copyExecutable(test::standInPath(), standIn);
    test::setEnvironment("TARVELO_STANDIN_LOG", log);
  }
  // The environment outlives the test, so an exit code left at 3 would reach children started
  // later.
  void TearDown() override {
    test::setEnvironment("TARVELO_STANDIN_LOG", "");
    test::setEnvironment("TARVELO_STANDIN_EXIT", "");
    tempFolderTest::TearDown();
  }
  std::string log, standIn;
};

TEST_F(ChildProcessTest, ArgumentsArriveUnchanged) {
  const std::vector<std::string> arguments = {
      "", "two words", "C:\\Program Files\\x\\", "say \"hi\"", "a\\\"b", "D\xe2\x80\x99\xc3\x81vila", "--serve"};
  // A failure says whether the child did not run or wrote something else.
  const auto ran = runProcess(quiet(command{standIn, arguments}));
  ASSERT_TRUE(ran) << ran.error().message();
  // The expected line is the program's name, then a tab before each argument; the empty first
  // argument shows as two tabs in a row.
  std::string expected = paths::native::base(standIn);
  for (const auto& a : arguments) expected += "\t" + a;
  EXPECT_EQ(test::readFile(log), expected + "\n") << "the log at " << log;
}

TEST_F(ChildProcessTest, RunWaitsAndReportsFailures) {
  test::setEnvironment("TARVELO_STANDIN_EXIT", "3");
  auto failed = runProcess(command{standIn, {"x"}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find('3'), std::string::npos) << failed.error().message();
  // Here no child ever runs, so even startProcess, which does not wait for an exit, has to report
  // the failure.
  EXPECT_FALSE(runProcess(command{at("missing-program"), {}}));
  EXPECT_FALSE(startProcess(command{at("missing-program"), {}}));
}

TEST_F(ChildProcessTest, StartReturnsOnceTheProcessExists) {
  ASSERT_TRUE(startProcess(quiet(command{standIn, {"started"}})));
  const auto deadline = std::chrono::steady_clock::now() + test::hangGuard;
  // The child may have created the log without having written to it yet, so an empty file counts
  // as not ready.
  while ((!test::exists(log) || test::readFile(log).empty()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(test::readFile(log), paths::native::base(standIn) + "\tstarted\n");
}

}  // namespace
}  // namespace tarvelo::desktop
