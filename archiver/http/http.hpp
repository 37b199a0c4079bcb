#pragma once
// Requests and answers as the request gate and the endpoints see them,
// apart from any HTTP library, so that every decision can be tested as a
// table without sockets.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace tarvelo {

// What the header of a request says. Header values are the first of their
// name; a missing header is empty.
struct requestHead {
  std::string method;  // as sent, case-sensitive
  std::string target;  // the request target, query included
  // The target's percent-decoded path, decoded once as the head is read;
  // none when the target is no valid URI reference.
  std::optional<std::string> path;
  std::string host;
  std::string origin;
  std::string authorization;
  std::string contentType;
  std::optional<std::uint64_t> contentLength;  // none for a chunked body
};

// One answer. The server adds Content-Length and Connection.
struct answer {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Runs after the answer has been written (or its writing has failed).
  std::function<void()> afterWrite;

  // Sets the header `name`, replacing an earlier value of the same name.
  void set(std::string_view name, std::string_view value);
  // The value of `name`, or empty.
  std::string_view header(std::string_view name) const;
};

// The answer of the HTTP layer itself, to a request it cannot read (a header
// too large, a malformed request): `status` and its reason as plain text.
answer plainAnswer(unsigned status);

// Lays `out` out for the wire into `wire`: the status line, its headers
// (whose names are unique), Content-Length for a final answer other than
// 204, Connection: close when the connection ends with it, and the body
// unless `withBody` is false (for HEAD). Every answer of the server,
// interim ones included, goes out as one such text in one write; `wire`
// keeps its memory from one answer to the next.
void layOut(const answer& out, bool closeAfter, bool withBody, std::string& wire);

// Writes `value` as compact JSON and a line feed, with the JSON content type.
void respond(answer& out, unsigned status, const boost::json::value& value);
// respond() with {"error": message}.
void failure(answer& out, unsigned status, std::string_view message);

// The port that serve mode listens on.
inline constexpr std::uint16_t servicePort = 47831;

// What the gate admits, worked out once from the port that the server
// listens on, and handed to it.
struct gateAddresses {
  std::string host;         // the one Host header admitted: "127.0.0.1:<port>"
  std::string localOrigin;  // the setup page's own origin: "http://127.0.0.1:<port>"
  // The panel's origins, as the build configures them.
  std::span<const std::string_view> panelOrigins;

  // True for the local origin and the panel's, each compared whole, byte
  // for byte.
  bool allowedOrigin(std::string_view origin) const;
};
gateAddresses addressesFor(std::uint16_t port);

// The percent-decoded path of a request target, without its query; none
// when the target is no valid URI reference. Whatever makes a requestHead
// sets its path with it.
std::optional<std::string> decodedPath(std::string_view target);

// The largest body a request may have: 30 MiB, announced or received.
inline constexpr std::uint64_t bodyLimit = 31457280;
constexpr bool withinBodyLimit(std::uint64_t bytes) { return bytes <= bodyLimit; }
// False for a request that announces a body over the limit: that body is
// never read, and its endpoint gets none.
inline bool announcedWithinLimit(const requestHead& head) {
  return !head.contentLength || withinBodyLimit(*head.contentLength);
}

}  // namespace tarvelo
