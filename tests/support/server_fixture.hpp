#pragma once
// A real server on a free loopback port, serving an application record over
// a temp folder, on its own thread for the length of one test.

#include <thread>

#include "application_fixture.hpp"
#include "http_client.hpp"
#include "http_server.hpp"

namespace tarvelo::test {

// The panel's origin, and the gate's answer to a wrong token.
inline constexpr const char* panel = "https://painel.tarvelo.com.br";
inline constexpr const char* tokenRefused =
    "{\"error\":\"Código de vinculação inválido. Abra o aplicativo e copie o código novamente.\"}\n";

class serverTest : public applicationTest {
 protected:
  void SetUp() override {
    applicationTest::SetUp();
    ASSERT_TRUE(saveConfig(nativeFileSystem(), app.configPath, app.cfg.Token, app.cfg.Root));
    auto listening = httpServer::listen("127.0.0.1", 0, settings());
    ASSERT_TRUE(listening) << listening.error().message();
    server = std::move(*listening);
    port = server->port();
    // The gate admits the port it is served on, as serve mode does.
    app.addresses = addressesFor(port);
    host = app.addresses.host;
    localOrigin = app.addresses.localOrigin;
    app.stop = [this] { server->stop(); };
    serving = std::thread([this] { served = server->serve(app); });
  }
  void TearDown() override {
    if (server) {
      server->stop();
      if (serving.joinable()) serving.join();
      server.reset();
    }
    applicationTest::TearDown();
  }
  virtual serverSettings settings() const { return {}; }

  // The request with the headers every allowed request carries.
  std::optional<httpReply> call(std::string_view method, std::string_view target, std::string_view body = {},
                                headerList extra = {}) {
    headerList headers{{"Host", host}, {"Authorization", "Bearer " + app.cfg.Token}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return roundTrip(port, rawRequest(method, target, headers, body));
  }
  std::optional<httpReply> post(std::string_view target, std::string_view body, std::string origin = panel) {
    return call("POST", target, body, {{"Origin", origin}, {"Content-Type", "application/json"}});
  }

  std::unique_ptr<httpServer> server;
  std::uint16_t port = 0;
  std::string host;         // the Host header that the gate admits
  std::string localOrigin;  // the setup page's origin
  std::thread serving;
  outcome served;
};

}  // namespace tarvelo::test
