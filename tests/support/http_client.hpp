#pragma once
// A small HTTP client for tests, on a real loopback socket. Every wait is
// bounded, by the hang guard unless a test gives a shorter one; nothing here
// can hang a test.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "waits.hpp"

namespace tarvelo::test {

struct httpReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) != 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

using headerList = std::vector<std::pair<std::string, std::string>>;

// The bytes of one request; Content-Length is added when a body is given.
std::string rawRequest(std::string_view method, std::string_view target, const headerList& headers,
                       std::string_view body = {}, bool withLength = true);

class connection {
 public:
  explicit connection(std::uint16_t port);
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  // False when the connection could not be made; nothing then succeeds.
  bool connected() const;
  bool send(std::string_view bytes);
  // One answer, or none when it did not come within `timeout`. An answer to
  // HEAD has no body, whatever its Content-Length says.
  std::optional<httpReply> read(std::chrono::milliseconds timeout = hangGuard, bool toHead = false);
  // Every byte that arrives until the server closes the connection, or
  // none when it did not close it within `timeout`.
  std::optional<std::string> readUntilClosed(std::chrono::milliseconds timeout = hangGuard);
  // True when the server closed the connection within `timeout`; false for
  // a connection that was never made.
  // `rest`, when given, gets every byte that came before the end.
  bool closedByServer(std::chrono::milliseconds timeout = hangGuard, std::string* rest = nullptr);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Sends one request on a fresh connection and reads its answer.
std::optional<httpReply> roundTrip(std::uint16_t port, std::string_view raw);

}  // namespace tarvelo::test
