#include <gtest/gtest.h>

#include "server_fixture.hpp"

namespace tarvelo {
namespace {

using test::jsonString;

class ServiceEndpointsTest : public test::serverTest {
 protected:
  std::string rootPrompt() const {
    return "{\"error\":\"Informe um caminho absoluto de uma pasta local, como "
           "C:\\\\Users\\\\SeuNome\\\\Documents\\\\Tarvelo\\\\Orçamentos.\"}\n";
  }
  std::string currentRoot() {
    auto reply = call("GET", "/status");
    return reply ? reply->body : std::string();
  }
};

TEST_F(ServiceEndpointsTest, StopFromThePanelIsRefused) {
  auto reply = post("/stop", "{}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403u);
  EXPECT_EQ(reply->body, "{\"error\":\"Comando somente local.\"}\n");
  auto still = call("GET", "/status");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200u);
}

TEST_F(ServiceEndpointsTest, StopFromTheLocalOriginClosesTheServer) {
  // A kept-alive connection that has served a request and now idles, for
  // 30 s if nothing cut it.
  test::connection idle(port);
  ASSERT_TRUE(idle.send(test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}})));
  ASSERT_TRUE(idle.read());
  // The answer is written before the closing begins.
  auto reply = post("/stop", "{}", localOrigin);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(reply->body, "{\"stopped\":true}\n");
  // The closing cuts every open connection, so serving ends at once.
  EXPECT_TRUE(idle.closedByServer(test::hangGuard));
  serving.join();
  EXPECT_TRUE(served.ok());
  EXPECT_FALSE(test::roundTrip(port, test::rawRequest("GET", "/", {{"Host", host}})));
}

// A body's memory is its own from 1 MiB on, and its string holds one byte
// more than the body: bodies on each side of that size are read, answered
// and freed as any other, and the server goes on serving.
TEST_F(ServiceEndpointsTest, BodiesAroundTheLargeBlockSizeAreServed) {
  const std::string settings = "{\"root\":" + jsonString(paths::native::join({root, "Grande"})) + "}";
  const std::string answer = "{\"root\":" + jsonString(paths::native::join({root, "Grande"})) + "}\n";
  for (const std::size_t size : {1048575u, 1048576u, 1048577u}) {
    SCOPED_TRACE(size);
    auto reply = post("/settings", settings + std::string(size - settings.size(), ' '));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->body, answer);
    auto status = call("GET", "/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200u);
  }
}

TEST_F(ServiceEndpointsTest, SettingsStoresTheTrimmedCleanedRoot) {
  const char sep = paths::native::windowsRules() ? '\\' : '/';
  const std::string wanted = paths::native::join({root, "Arquivo", "Orçamentos"});
  const struct {
    std::string sent;
  } cases[] = {
      {"  " + wanted + sep + "  "},
      {"\t" + root + "/Arquivo//Orçamentos/.\n"},
      {root + "/x/../Arquivo/Orçamentos"},
      // No-break, ideographic and line-separator spaces, as a paste may bring.
      {"\xC2\xA0\xE3\x80\x80" + wanted + "\xE2\x80\xA8\xC2\xA0"},
  };
  for (const auto& c : cases) {
    auto reply = post("/settings", "{\"root\":" + jsonString(c.sent) + "}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u) << c.sent << reply->body;
    EXPECT_EQ(reply->body, "{\"root\":" + jsonString(wanted) + "}\n");
    EXPECT_EQ(app.cfg.Root, wanted);
    EXPECT_EQ(test::readFile(app.configPath), test::configFileText(app.cfg.Token, wanted));
    EXPECT_TRUE(test::exists(wanted));
  }
  EXPECT_NE(currentRoot().find(jsonString(wanted)), std::string::npos);
}

TEST_F(ServiceEndpointsTest, SettingsRefusesWhatIsNoLocalAbsolutePath) {
  // 220 bytes in all, with two-byte characters, so fewer characters.
  std::string exact = root;
  while (exact.size() < 200) exact += paths::native::windowsRules() ? "\\ççççççç" : "/ççççççç";
  exact += paths::native::windowsRules() ? "\\" : "/";
  while (exact.size() < 220) exact += 'a';
  ASSERT_EQ(exact.size(), 220u);
  auto accepted = post("/settings", "{\"root\":" + jsonString(exact) + "}");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200u) << accepted->body;

  const std::string before = test::readFile(app.configPath);
  const std::vector<std::string> refused = {
      "Orçamentos", "C:", "", "   ", exact + "a", "//servidor/pasta", "\\\\servidor\\pasta", "\\\\?\\C:\\x",
  };
  for (const auto& rootText : refused) {
    auto reply = post("/settings", "{\"root\":" + jsonString(rootText) + "}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400u) << rootText;
    EXPECT_EQ(reply->body, rootPrompt()) << rootText;
  }
  auto empty = post("/settings", "{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, rootPrompt());
  EXPECT_EQ(test::readFile(app.configPath), before);
}

TEST_F(ServiceEndpointsTest, SettingsBodyMustDecode) {
  const std::string good = jsonString(at("A"));
  for (const std::string& body : std::vector<std::string>{"{\"root\":" + good + ",\"x\":1}", "{\"root\":" + good + "} {}",
                                 std::string("{\"root\":5}"), std::string(""), std::string("[]"),
                                 "{\"root\":" + good + "} x"}) {
    auto reply = post("/settings", body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400u) << body;
    EXPECT_EQ(reply->body, "{\"error\":\"Pasta inválida.\"}\n") << body;
  }
  // Names match without regard to case; null is an empty root.
  auto other = post("/settings", "{\"ROOT\":" + good + "}");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200u);
  // Of repeated members, in any spelling, the last in the body wins.
  auto last = post("/settings", "{\"root\":\"x\",\"Root\":\"y\",\"root\":" + good + "}");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->status, 200u) << last->body;
  auto null = post("/settings", "{\"root\":null}");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->body, rootPrompt());
  // The body null reads like {}: an empty root, not an undecodable body.
  auto nullBody = post("/settings", "null");
  ASSERT_TRUE(nullBody);
  EXPECT_EQ(nullBody->body, rootPrompt());
}

TEST_F(ServiceEndpointsTest, SettingsFailuresKeepThePreviousRoot) {
  const std::string previous = app.cfg.Root;
  test::writeFile(at("file"), "x");
  auto blocked = post("/settings", "{\"root\":" + jsonString(paths::native::join({at("file"), "sub"})) + "}");
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->status, 400u);
  const std::string cannotCreate =
      "{\"error\":\"Não foi possível criar a pasta. Verifique o caminho e a permissão do Windows.\"}\n";
  EXPECT_EQ(blocked->body, cannotCreate);
  // A path that cannot be named to the system: cut at its NUL, it would
  // create `novo` and store a root that every archive then fails on.
  const std::string withNul = at("novo") + std::string(1, '\0') + "x";
  auto nul = post("/settings", "{\"root\":" + jsonString(withNul) + "}");
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->status, 400u);
  EXPECT_EQ(nul->body, cannotCreate);
  EXPECT_FALSE(test::exists(at("novo")));

  // The root of a drive that does not exist, in both spellings (Windows
  // only: Linux has no drives).
  if (paths::native::windowsRules()) {
    std::string drive;
    for (char letter = 'Z'; letter >= 'D' && drive.empty(); --letter) {
      const std::string candidate = std::string(1, letter) + ":\\";
      const auto kind = nativeFileSystem().query(candidate);
      if (kind && *kind == entryKind::missing) drive = candidate;
    }
    ASSERT_FALSE(drive.empty()) << "every drive letter is taken";
    for (const std::string& missing : {drive, drive.substr(0, 2) + "/", drive + "Arquivo"}) {
      auto reply = post("/settings", "{\"root\":" + jsonString(missing) + "}");
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 400u) << missing;
      EXPECT_EQ(reply->body, cannotCreate) << missing;
    }
  }

  // A folder where config.json should be: saving fails, the new folder stays.
  std::filesystem::remove(test::fsPath(app.configPath));
  makeFolder(app.configPath);
  const std::string wanted = at("Novo");
  auto unsaved = post("/settings", "{\"root\":" + jsonString(wanted) + "}");
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(unsaved->status, 500u);
  EXPECT_EQ(unsaved->body, "{\"error\":\"Não foi possível guardar a configuração.\"}\n");
  EXPECT_TRUE(test::exists(wanted));
  EXPECT_EQ(app.cfg.Root, previous);
  EXPECT_NE(currentRoot().find(jsonString(previous)), std::string::npos);
}

}  // namespace
}  // namespace tarvelo
