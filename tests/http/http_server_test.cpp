#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server_fixture.hpp"

namespace tarvelo {
namespace {

class HttpServerTest : public test::serverTest {};

// Archives from several connections at once, some of them hung up before
// their answer, and the server closed in the midst of them. The worker runs
// endpoints while the I/O thread ends sessions, hung up or cut by the
// close; the ThreadSanitizer run of this suite sees any state of the server
// that both threads touch.
TEST_F(HttpServerTest, SessionsEndingMidArchiveLeaveTheServersStateToItsThread) {
  const std::string pdf = "%PDF-1.7 " + std::string(3000, 'x');
  const std::string body = "{\"number\":\"1042\",\"pdf\":\"" + test::standardBase64(pdf) +
                           "\",\"quote\":{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"1042\"}}}";
  const std::string request = test::rawRequest("POST", "/archive",
                                               {{"Host", host},
                                                {"Origin", "https://painel.tarvelo.com.br"},
                                                {"Authorization", "Bearer " + app.cfg.Token},
                                                {"Content-Type", "application/json"}},
                                               body);
  std::atomic<int> answered{0};
  std::atomic<bool> going{true};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; going && i < 400; ++i) {
        test::connection c(port);
        if (!c.send(request)) return;
        // Every third connection hangs up without waiting for its answer.
        if ((i + t) % 3 == 0) continue;
        if (auto reply = c.read(test::hangGuard); reply && reply->status == 200) ++answered;
      }
    });
  }
  // A hundred archives answered, then the close in the midst of the ones
  // still on their way, however slowly the machine serves them.
  const auto deadline = std::chrono::steady_clock::now() + test::hangGuard;
  while (answered < 100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server->stop();
  going = false;
  for (auto& c : clients) c.join();
  serving.join();
  EXPECT_TRUE(served) << served.error().message();
  EXPECT_GE(answered.load(), 100);
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("1042"), "orcamento-1042.pdf"})), pdf);
}

}  // namespace
}  // namespace tarvelo
