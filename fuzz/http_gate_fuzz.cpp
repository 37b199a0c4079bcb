// The request gate and the endpoints behind it, fed raw HTTP bytes through
// Beast's parser as the server reads them: no input may crash, throw past
// the gate, or get an answer without the security headers.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "application.hpp"
#include "beast_head.hpp"
#include "turn_support.hpp"

namespace http = boost::beast::http;

namespace {

// Endpoints run their whole logic, but nothing reaches the disk: a fuzzed
// /settings could otherwise name any folder of this machine.
class sealedFileSystem final : public tarvelo::fileSystem {
 public:
  tarvelo::result<std::string> readFile(const std::string&) override { return missing(); }
  tarvelo::result<std::unique_ptr<tarvelo::writableFile>> createExclusive(const std::string&,
                                                                          tarvelo::fileMode) override {
    return refused();
  }
  tarvelo::outcome replace(const std::string&, const std::string&) override { return refused(); }
  tarvelo::outcome rename(const std::string&, const std::string&) override { return refused(); }
  tarvelo::outcome remove(const std::string&) override { return refused(); }
  tarvelo::outcome removeFolder(const std::string&) override { return refused(); }
  tarvelo::outcome createFolder(const std::string&) override { return {}; }
  void flushFolder(const std::string&) override {}
  tarvelo::result<tarvelo::entryKind> query(const std::string&) override { return tarvelo::entryKind::missing; }
  tarvelo::result<std::vector<tarvelo::folderEntry>> list(const std::string&) override { return missing(); }
  tarvelo::result<std::string> onDiskName(const std::string&) override { return missing(); }

 private:
  static tarvelo::error missing() { return tarvelo::error("missing", tarvelo::errorKind::notFound); }
  static tarvelo::error refused() { return tarvelo::error("refused"); }
};

tarvelo::application& app() {
  static tarvelo::application a;
  static sealedFileSystem sealed;
  static const bool ready = [] {
    a.cfg.Token = "tttttttttttttttttttttttttttttttttttttttttt1";
    a.cfg.Root = "/nonexistent/tarvelo-fuzz/root";
    a.configPath = "/nonexistent/tarvelo-fuzz/config.json";
    a.indexPath = "/nonexistent/tarvelo-fuzz/archives.json";
    a.files = &sealed;
    return true;
  }();
  (void)ready;
  return a;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(12288);
  parser.body_limit(1 << 20);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;
  const tarvelo::requestHead head = tarvelo::headOf(parser);
  if (!head.path) return 0;
  // As the server serves it: the gate, then the endpoint it routes to.
  tarvelo::answer out;
  if (const tarvelo::route where = app().gate(head, out)) {
    auto turn = tarvelo::test::takeTurnNow(app().turn);
    if (!turn) std::abort();
    app().handle(where, head,
                tarvelo::announcedWithinLimit(head) ? std::optional<tarvelo::bodyString>(parser.get().body())
                                                    : std::nullopt,
                out);
  }
  if (out.header("Cache-Control") != "no-store" || out.header("X-Content-Type-Options") != "nosniff") std::abort();
  return 0;
}
