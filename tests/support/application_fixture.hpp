#pragma once
// An application record over a fresh temp folder: config.json's folder and
// an archive root inside it, both created.

#include "application.hpp"
#include "archive_fixture.hpp"
#include "files.hpp"
#include "json.hpp"
#include "paths.hpp"
#include "turn_support.hpp"

namespace tarvelo::test {

// The head of a POST of `length` bytes of JSON to `target`, as the panel
// sends it with `app`'s token.
inline requestHead panelPostHead(const application& app, const std::string& target, std::size_t length) {
  requestHead head;
  head.method = "POST";
  head.target = target;
  head.path = decodedPath(target);
  head.host = "127.0.0.1:47831";
  head.origin = "https://painel.tarvelo.com.br";
  head.authorization = "Bearer " + app.cfg.Token;
  head.contentType = "application/json";
  head.contentLength = length;
  return head;
}

// A request whose body is at hand, served as the server serves it: the
// gate, and then, holding the work turn, the endpoint it routes to.
inline answer serveWhole(application& app, const requestHead& head, std::string body) {
  answer out;
  const route where = app.gate(head, out);
  if (where == nullptr) return out;
  auto turn = takeTurnNow(app.turn);
  EXPECT_TRUE(turn) << "a test request found the work turn taken";
  app.handle(where, head, announcedWithinLimit(head) ? std::optional<bodyString>(body) : std::nullopt, out);
  return out;
}

// The same temp folder as archiveTest's, with an application record over
// it: config.json beside the index, the archive root as the configured one.
class applicationTest : public archiveTest {
 protected:
  void SetUp() override {
    archiveTest::SetUp();
    app.files = archives.files;
    app.configPath = at("app/config.json");
    app.indexPath = archives.indexPath;
    // Mixed case, digits and both extra Base64url letters, as real tokens are.
    app.cfg.Token = "Tk9-aZ_3qLmW0xYb7RcVd2EfGh4IjK5lMn6OpQ8rStU";
    app.cfg.Root = archiveRoot;
  }

  // `name` inside the configured root, which a test may change.
  std::string inRoot(const std::string& name) const { return paths::native::join({app.cfg.Root, name}); }

  application app;
};

}  // namespace tarvelo::test
