/*
 * Starts the program in its --serve, --open and --stop modes and checks the message shown, the
 * exit code and the effect on a running instance. The instances meet at one fixed local port and
 * share the token in the configuration file, so most tests first wait until a server answers and
 * then start a second process against it. The remaining tests cover a port taken by another
 * program, missing user folders and a damaged configuration, which are reported by a message while
 * the exit code stays 0.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "program_fixture.hpp"

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

// The same text is expected whether or not an instance was running.
const char* const stopped = "Arquivador parado. Para retomar, abra Tarvelo Arquivador pelo menu Iniciar.";

class ModesTest : public test::programTest {};

TEST_F(ModesTest, ServeRunsUntilStoppedFromTheLocalOrigin) {
  auto& server = start({"--serve"});
  ASSERT_TRUE(serving()) << "the first start creates the configuration and serves";
  auto token = tokenOnDisk();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 43u);
  auto reply = status(*token);
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->body.find("\"version\":1"), std::string::npos);
  // substr(1) drops the opening quote of the JSON string, so the search matches the end of a
  // longer path: the last two folders and the closing quote, whatever comes before them.
  EXPECT_NE(reply->body.find(test::jsonString(paths::native::join({"Tarvelo", "Orçamentos"})).substr(1)),
            std::string::npos)
      << "the default root: " << reply->body;

  stopServer(*token);
  EXPECT_EQ(server.wait(test::hangGuard), 0);
  EXPECT_FALSE(server.message(test::quietSpell)) << "a stop through the API shows nothing";
}

TEST_F(ModesTest, StopEndsTheRunningInstanceAndSaysSo) {
  auto& server = start({"--serve"});
  ASSERT_TRUE(serving());
  auto& stopper = start({"--stop"});
  EXPECT_EQ(stopper.message(test::hangGuard), stopped);
  EXPECT_EQ(stopper.wait(test::hangGuard), 0);
  EXPECT_EQ(server.wait(test::hangGuard), 0);
}

TEST_F(ModesTest, StopWithNothingRunningStillSaysSo) {
  const auto began = std::chrono::steady_clock::now();
  auto& stopper = start({"--stop"});
  EXPECT_EQ(stopper.message(test::hangGuard), stopped);
  // The limit covers the start of the process as well, since the clock was read before it.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
  EXPECT_EQ(stopper.wait(test::hangGuard), 0);
}

// Another program on the port: one that never answers, and one that answers
// HTTP, but not with this program's 200 to its own token.
TEST_F(ModesTest, APortHeldByAnotherProgramIsReported) {
  namespace asio = boost::asio;
  // async_write does not copy its buffer, so the answer lives outside the loop and its handlers.
  const std::string_view otherAnswer = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "an HTTP server answering 401" : "a program that never answers");
    // Declared before the acceptor and the socket, so it is destroyed after them, as they need
    // their context until then.
    asio::io_context ioc;
    asio::ip::tcp::acceptor other(ioc);
    boost::system::error_code ec;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 47831);
    other.open(endpoint.protocol(), ec);
    // Connections of earlier tests may linger on the port.
    other.set_option(asio::socket_base::reuse_address(true), ec);
    // The address option has to be set between open and bind to have an effect. Each call
    // overwrites ec, so the assertion below speaks for bind alone.
    other.bind(endpoint, ec);
    ASSERT_FALSE(ec) << ec.message();
    // Listening is enough for the silent case: the system completes connections from the backlog
    // without an accept, so the program connects and then waits for an answer that never comes.
    other.listen(16, ec);
    asio::ip::tcp::socket peer(ioc);
    char received[4096];
    // Accepts one connection, reads once without parsing the request and sends the fixed answer.
    if (answers) {
      other.async_accept(peer, [&](boost::system::error_code accepted) {
        if (accepted) return;
        peer.async_read_some(asio::buffer(received), [&](boost::system::error_code read, std::size_t) {
          if (read) return;
          asio::async_write(peer, asio::buffer(otherAnswer), [](boost::system::error_code, std::size_t) {});
        });
      });
    }
    // The accept is queued before this thread starts, because run_for returns at once when there
    // is no work. In the silent case it does just that.
    std::thread answering([&] { ioc.run_for(test::hangGuard); });
    auto& server = start({"--serve"});
    EXPECT_EQ(server.message(test::hangGuard), "A porta local 47831 está ocupada. Feche o outro aplicativo e tente novamente.");
    EXPECT_EQ(server.wait(test::hangGuard), 0);
    // stop ends run_for before its time, and join comes before the socket and buffer that the
    // handlers use go out of scope.
    ioc.stop();
    answering.join();
  }
}

TEST_F(ModesTest, OpenWhileServingOpensThePageAndEnds) {
  start({"--serve"});
  ASSERT_TRUE(serving());
  const std::string token = *tokenOnDisk();
  auto& opener = start({"--open"});
  // With a server already running, --open ends by itself; in the next test, with none, it becomes
  // the server.
  EXPECT_EQ(opener.wait(test::hangGuard), 0);
  EXPECT_FALSE(opener.message(test::quietSpell));
  ASSERT_TRUE(standInsStarted(1));
  const auto starts = standInStarts();
  const std::string url = "http://127.0.0.1:47831/#" + token;
  if (paths::native::windowsRules()) {
    EXPECT_EQ(starts[0], (std::vector<std::string>{"rundll32.exe", "url.dll,FileProtocolHandler", url}));
  } else {
    EXPECT_EQ(starts[0], (std::vector<std::string>{"xdg-open", url}));
  }
}

TEST_F(ModesTest, OpenServesAndOpensThePage) {
  start({"--open"});
  ASSERT_TRUE(serving());
  ASSERT_TRUE(standInsStarted(1));
  EXPECT_EQ(standInStarts()[0].back(), "http://127.0.0.1:47831/#" + *tokenOnDisk());
}

TEST_F(ModesTest, MissingUserFoldersAreReported) {
  // Linux stands LOCALAPPDATA in with XDG_DATA_HOME or the home folder, and
  // APPDATA with XDG_CONFIG_HOME or the home folder.
  const bool windows = paths::native::windowsRules();
  // On Linux the configuration folder is still given here, so only the data folder is missing.
  const test::environmentChanges noLocal =
      windows ? test::environmentChanges{{"LOCALAPPDATA", ""}}
              : test::environmentChanges{{"HOME", std::nullopt}, {"XDG_CONFIG_HOME", roaming}};
  auto& first = start({"--serve"}, noLocal);
  EXPECT_EQ(first.message(test::hangGuard), "Pasta de aplicativos do usuário não encontrada.");
  EXPECT_EQ(first.wait(test::hangGuard), 0);

  // Both folders are missing now, and the expected text names the roaming one, so that one is
  // looked up first.
  const test::environmentChanges noRoaming =
      windows ? test::environmentChanges{{"APPDATA", ""}, {"LOCALAPPDATA", ""}}
              : test::environmentChanges{{"HOME", std::nullopt}};
  auto& second = start({"--stop"}, noRoaming);
  EXPECT_EQ(second.message(test::hangGuard), "%AppData% is not defined");
  EXPECT_EQ(second.wait(test::hangGuard), 0);
  EXPECT_FALSE(test::exists(appFolder)) << "nothing was created";
}

TEST_F(ModesTest, InvalidConfigurationStopsEveryMode) {
  std::filesystem::create_directories(test::fsPath(appFolder));
  const std::string damaged = "{\"token\":\"short\",\"root\":\"x\"}";
  test::writeFile(configPath, damaged);
  // The empty list is the install. All five runs meet the same file, so a mode that repaired or
  // replaced it would also spoil the runs after it.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--serve"}, {"--open"}, {"--stop"}, {"--uninstall"}, {}}) {
    auto& run = start(arguments);
    EXPECT_EQ(run.message(test::hangGuard), "Configuração inválida; não foi alterada.")
        << (arguments.empty() ? "install" : arguments[0]);
    EXPECT_EQ(run.wait(test::hangGuard), 0);
  }
  EXPECT_EQ(test::readFile(configPath), damaged);
  // The refusal comes before any other step: no helper was started and nothing was added beside
  // the configuration.
  EXPECT_TRUE(standInStarts().empty());
  EXPECT_EQ(test::listNames(appFolder), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace tarvelo
