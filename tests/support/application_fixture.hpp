#pragma once
// An application record over a fresh temp folder: config.json's folder and
// an archive root inside it, both created.

#include "application.hpp"
#include "files.hpp"
#include "json.hpp"
#include "paths.hpp"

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
  auto turn = app.mu.tryTake();
  EXPECT_TRUE(turn) << "a test request found the work turn taken";
  app.handle(where, head, announcedWithinLimit(head) ? std::optional<bodyString>(body) : std::nullopt,
            out);
  return out;
}

class applicationTest : public tempFolderTest {
 protected:
  void SetUp() override {
    tempFolderTest::SetUp();
    app.configPath = at("app/config.json");
    app.indexPath = at("app/archives.json");
    // Mixed case, digits and both extra Base64url letters, as real tokens are.
    app.cfg.Token = "Tk9-aZ_3qLmW0xYb7RcVd2EfGh4IjK5lMn6OpQ8rStU";
    app.cfg.Root = at("Orçamentos");
    ASSERT_TRUE(nativeFileSystem().createFolders(paths::native::dir(app.configPath)));
    ASSERT_TRUE(nativeFileSystem().createFolders(app.cfg.Root));
  }

  std::string indexText() const { return readFile(app.indexPath); }
  void writeIndex(const std::string& text) const { writeFile(app.indexPath, text); }
  std::string inRoot(const std::string& name) const { return paths::native::join({app.cfg.Root, name}); }
  void makeFolder(const std::string& path) const { ASSERT_TRUE(nativeFileSystem().createFolders(path)); }

  application app;
};

}  // namespace tarvelo::test
