/*
 * Sends raw HTTP requests to the server that the fixture runs and compares status, body and
 * headers with exact values. The rows of the table test also fix the order in which a request is
 * judged: Host, Origin, preflight, token, and last the path, method and content type. The other
 * tests take one concern each: the setup page's headers, near misses of the admitted names and
 * types, and the token. They all read port, host and token from the fixture, so its SetUp must
 * have run first.
 */
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <cctype>
#include <sstream>
#include <thread>

#include "server_fixture.hpp"

namespace tarvelo {
namespace {

using test::headerList;
using test::panel;
using test::tokenRefused;

// What goes into the Authorization header. bearer and bare both carry the real token and are
// admitted, so the scheme word may be left out; lowerBearer carries it too and is refused, so a
// scheme that is written must be spelled exactly.
enum class auth { none, bearer, bare, lowerBearer, wrong };

// One request and the answer it must get. The struct owns none of its strings: a pointer taken
// from a std::string stays good only while that string lives unchanged.
struct gateCase {
  const char* method;
  const char* target;
  // Sent in each row: an empty string still gives a Host header, with an empty value.
  const char* host;
  const char* origin;  // nullptr: no Origin header
  auth credentials;
  const char* contentType;  // nullptr: none
  unsigned status;
  const char* body;  // the exact answer body; nullptr: not JSON (the setup page)
};

// These bodies are compared byte for byte, so the final newline and the UTF-8 accents are part of
// what is expected.
const char* const hostRefused = "{\"error\":\"Host não permitido.\"}\n";
const char* const siteRefused = "{\"error\":\"Site não autorizado.\"}\n";
const char* const invalidRequest = "{\"error\":\"Requisição inválida.\"}\n";
const char* const notFound = "{\"error\":\"Recurso não encontrado.\"}\n";

class GateTest : public test::serverTest {
 protected:
  void SetUp() override {
    serverTest::SetUp();
    // Points into the fixture's host, so host must not be reassigned during a test. It is taken
    // after the base SetUp for the same reason.
    local = host.c_str();
    // Nothing needs to listen there: the text is only sent as a Host or an Origin, to show that
    // the right address with a wrong port is refused.
    otherPort = "127.0.0.1:" + std::to_string(port + 1);
  }
  const char* local = nullptr;  // the admitted Host
  std::string otherPort;        // the same address on another port
};

TEST_F(GateTest, EveryRefusalIsExactAndCarriesItsHeaders) {
  // Built at run time because the root differs from run to run; jsonString escapes it, as a
  // Windows path holds backslashes.
  const std::string statusBody =
      "{\"capabilities\":[\"open-folder\",\"rename-folder\"],\"name\":\"Tarvelo "
      "Arquivador\",\"root\":" +
      test::jsonString(app.cfg.Root) + ",\"version\":1}\n";
  // A row that breaks several rules shows which one is judged first. POST /nothing with a wrong
  // token gets 401, and 404 only with the right one, so an unknown path is not told apart without
  // the token. In the same way HEAD / is 401 without the token and 405 with it.
  const gateCase cases[] = {
      // Host
      {"GET", "/", "localhost:47831", nullptr, auth::none, nullptr, 403, hostRefused},
      {"GET", "/status", "127.0.0.1", nullptr, auth::bearer, nullptr, 403, hostRefused},
      {"GET", "/status", otherPort.c_str(), panel, auth::bearer, nullptr, 403, hostRefused},
      {"GET", "/status", "", nullptr, auth::bearer, nullptr, 403, hostRefused},
      // The Host is judged first: before the preflight, and before the Origin.
      {"OPTIONS", "/archive", "localhost:47831", panel, auth::none, nullptr, 403, hostRefused},
      {"GET", "/status", "localhost:47831", "https://evil.example", auth::bearer, nullptr, 403, hostRefused},
      // Origin
      {"GET", "/", local, "https://evil.example", auth::none, nullptr, 403, siteRefused},
      {"OPTIONS", "/archive", local, "https://evil.example", auth::none, nullptr, 403, siteRefused},
      {"POST", "/archive", local, "null", auth::bearer, "application/json", 403, siteRefused},
      {"GET", "/status", local, "https://PAINEL.tarvelo.com.br", auth::bearer, nullptr, 403, siteRefused},
      {"GET", "/status", local, "https://painel.tarvelo.com.br/", auth::bearer, nullptr, 403, siteRefused},
      // Preflight
      {"OPTIONS", "/archive", local, panel, auth::none, nullptr, 204, ""},
      {"OPTIONS", "/archive", local, localOrigin.c_str(), auth::none, nullptr, 204, ""},
      {"OPTIONS", "/archive", local, nullptr, auth::bearer, nullptr, 403, "{\"error\":\"Origem obrigatória.\"}\n"},
      // The setup page needs no token; HEAD is no setup page.
      {"GET", "/", local, nullptr, auth::none, nullptr, 200, nullptr},
      {"GET", "/?x=1", local, panel, auth::none, nullptr, 200, nullptr},
      // Browsers send these in a query unencoded; the query is never read.
      {"GET", "/?a={}", local, nullptr, auth::none, nullptr, 200, nullptr},
      {"GET", "/?a|b^c`d", local, nullptr, auth::none, nullptr, 200, nullptr},
      {"GET", "/?a\\b", local, nullptr, auth::none, nullptr, 200, nullptr},
      {"GET", "/?100%", local, panel, auth::none, nullptr, 200, nullptr},
      {"GET", "/status?x={}", local, nullptr, auth::bearer, nullptr, 200, nullptr},
      {"HEAD", "/", local, nullptr, auth::none, nullptr, 401, ""},
      {"HEAD", "/", local, nullptr, auth::bearer, nullptr, 405, ""},
      // Token
      {"GET", "/status", local, nullptr, auth::bearer, nullptr, 200, nullptr},
      {"GET", "/status", local, nullptr, auth::bare, nullptr, 200, nullptr},
      {"GET", "/%73tatus", local, panel, auth::bearer, nullptr, 200, nullptr},
      {"GET", "/status", local, nullptr, auth::lowerBearer, nullptr, 401, tokenRefused},
      {"GET", "/status", local, nullptr, auth::none, nullptr, 401, tokenRefused},
      {"POST", "/nothing", local, panel, auth::wrong, "application/json", 401, tokenRefused},
      // Paths are exact and case-sensitive.
      {"GET", "/status/", local, nullptr, auth::bearer, nullptr, 405, invalidRequest},
      {"GET", "/Status", local, nullptr, auth::bearer, nullptr, 405, invalidRequest},
      // Methods, origins and content types
      {"POST", "/status", local, panel, auth::bearer, "application/json", 404, notFound},
      {"GET", "/stop", local, nullptr, auth::bearer, nullptr, 405, invalidRequest},
      {"GET", "/archive", local, panel, auth::bearer, nullptr, 405, invalidRequest},
      {"post", "/archive", local, panel, auth::bearer, "application/json", 405, invalidRequest},
      {"POST", "/archive", local, nullptr, auth::bearer, "application/json", 405, invalidRequest},
      {"POST", "/archive", local, panel, auth::bearer, "text/plain", 405, invalidRequest},
      {"POST", "/archive", local, panel, auth::bearer, nullptr, 405, invalidRequest},
      {"POST", "/nothing", local, panel, auth::bearer, "application/json; charset=utf-8", 404, notFound},
      {"POST", "/nothing?x=/archive", local, panel, auth::bearer, "application/json", 404, notFound},
      // A target is a path up to "?": "//x/" names no host "x".
      {"GET", "//x/", local, nullptr, auth::none, nullptr, 401, tokenRefused},
      {"GET", "//x/status", local, nullptr, auth::bearer, nullptr, 405, invalidRequest},
      {"GET", "//127.0.0.1:47831/status", local, nullptr, auth::bearer, nullptr, 405, invalidRequest},
      {"POST", "//x/stop", local, panel, auth::bearer, "application/json", 404, notFound},
  };
  for (const auto& c : cases) {
    // Names the row in every failure below. A null origin is shown as "-", since a null pointer
    // must not be appended to a std::string.
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " host=" + c.host + " origin=" + (c.origin ? c.origin : "-"));
    headerList headers{{"Host", c.host}};
    if (c.origin) headers.emplace_back("Origin", c.origin);
    switch (c.credentials) {
      case auth::none:
        break;
      case auth::bearer:
        headers.emplace_back("Authorization", "Bearer " + app.cfg.Token);
        break;
      case auth::bare:
        headers.emplace_back("Authorization", app.cfg.Token);
        break;
      case auth::lowerBearer:
        headers.emplace_back("Authorization", "bearer " + app.cfg.Token);
        break;
      case auth::wrong:
        headers.emplace_back("Authorization", "Bearer " + std::string(43, 'w'));
        // 43 characters, the token length that TokenComparisonNeedsEveryByte builds on, so the
        // guess is not refused for its length alone.
        break;
    }
    if (c.contentType) headers.emplace_back("Content-Type", c.contentType);
    // Each row has its own connection, so no row depends on what the one before left open or
    // unread.
    test::connection conn(port);
    ASSERT_TRUE(conn.send(test::rawRequest(c.method, c.target, headers)));
    // An answer to HEAD may announce a length and yet carry no body, so the reader has to be told
    // not to wait for one.
    const bool toHead = std::string_view(c.method) == "HEAD";
    auto reply = conn.read(test::hangGuard, toHead);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    if (toHead || reply->status == 204) {
      // No body follows such an answer: the next answer on the connection
      // begins right after its header.
      ASSERT_TRUE(conn.send(test::rawRequest("GET", "/status", {{"Host", "x"}})));
      // The probe's Host "x" fails the very first check, so its answer is known beforehand. Stray
      // bytes of the first answer would be taken for the start of this one. It also shows that the
      // connection stays open after an answer without a body.
      auto next = conn.read(test::hangGuard);
      ASSERT_TRUE(next) << "bytes after an answer without a body";
      EXPECT_EQ(next->body, hostRefused);
    }
    if (c.body != nullptr) {
      EXPECT_EQ(reply->body, c.body);
      // An empty expected body still demands an empty answer, but no content type.
      if (*c.body != '\0') {
        EXPECT_EQ(reply->header("content-type"), "application/json; charset=utf-8");
      }
    } else if (c.status == 200 && std::string(c.target).rfind("/?", 0) != 0 && std::string(c.target) != "/") {
      // Reached by the 200 rows that are not the setup page. "/%73tatus" and "/status?x={}" both
      // come here, so the path is decoded and the query dropped before the path is matched.
      EXPECT_EQ(reply->body, statusBody);
    }
    EXPECT_EQ(reply->header("cache-control"), "no-store");
    EXPECT_EQ(reply->header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply->header("referrer-policy"), "no-referrer");
    // An admitted Origin gets its headers on errors too: the 401 for POST /nothing carries them,
    // so the panel's script can read the refusal. A 403 never does, even when the Origin is the
    // panel's and only the Host was wrong.
    const bool allowed = c.origin != nullptr && c.status != 403;
    if (allowed) {
      // The answer names the one origin that asked, not "*", so Vary must tell caches that it
      // differs by Origin.
      EXPECT_EQ(reply->header("access-control-allow-origin"), c.origin);
      EXPECT_EQ(reply->header("vary"), "Origin");
      EXPECT_EQ(reply->header("access-control-allow-methods"), "GET, POST, OPTIONS");
      EXPECT_EQ(reply->header("access-control-allow-headers"), "Authorization, Content-Type");
      EXPECT_EQ(reply->header("access-control-allow-private-network"), "true");
    }
    // Looks through all headers rather than the five above, so that a refusal, or an answer to a
    // request without an Origin, fails on any header of this family.
    for (const auto& [name, value] : reply->headers) {
      if (name.rfind("access-control-", 0) == 0) {
        EXPECT_TRUE(allowed) << name;
      }
    }
    EXPECT_FALSE(reply->has("access-control-allow-credentials"));
  }
}

TEST_F(GateTest, SetupPageHasItsOwnHeaders) {
  auto reply = test::roundTrip(port, test::rawRequest("GET", "/", {{"Host", local}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(reply->header("content-type"), "text/html; charset=utf-8");
  // base-uri, form-action and frame-ancestors do not fall back to default-src, so each must be
  // closed by itself. connect-src 'self' leaves the page's script able to call this server alone.
  EXPECT_EQ(reply->header("content-security-policy"),
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  EXPECT_NE(reply->body.find("<title>Tarvelo · Arquivador Windows</title>"), std::string::npos);
  EXPECT_NE(reply->body.find("https://painel.tarvelo.com.br/admin.html"), std::string::npos);
}

TEST_F(GateTest, AttackMatrix) {
  // Takes the list by value and adds the real token to the copy. With a valid token, a refusal
  // below can only come from the Host, the Origin, the content type or the body.
  const auto withToken = [&](headerList headers) {
    headers.emplace_back("Authorization", "Bearer " + app.cfg.Token);
    return headers;
  };
  // DNS rebinding: a page of another name that resolves to 127.0.0.1.
  const std::string p = std::to_string(port);
  for (const std::string& rebound : {"evil.example:" + p, "127.0.0.1.evil.example:" + p, host + ".evil", "[::1]:" + p,
                                     "0x7f000001:" + p, "127.0.0.1:0" + p, " " + host + "x"}) {
    auto reply = test::roundTrip(port, test::rawRequest("GET", "/status", withToken({{"Host", rebound}})));
    ASSERT_TRUE(reply) << rebound;
    EXPECT_EQ(reply->status, 403u) << rebound;
    EXPECT_EQ(reply->body, hostRefused) << rebound;
  }
  for (const std::string& origin :
       {std::string("https://user@painel.tarvelo.com.br"), std::string("https://painel.tarvelo.com.br:443"),
        std::string("https://painel.tarvelo.com.br:8443"), std::string("https://painel.tarvelo.com.br.evil.example"),
        std::string("http://painel.tarvelo.com.br"), "http://" + otherPort, "http://localhost:" + p}) {
    // The same holds for origins: ":443" is the default port of https, yet writing it out makes
    // another origin.
    auto reply = test::roundTrip(
        port,
        test::rawRequest("POST", "/settings",
                         withToken({{"Host", local}, {"Origin", origin}, {"Content-Type", "application/json"}}), "{}"));
    ASSERT_TRUE(reply) << origin;
    EXPECT_EQ(reply->body, siteRefused) << origin;
  }
  // What a form or a no-preflight fetch can send is never JSON.
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x"}) {
    auto reply =
        test::roundTrip(port, test::rawRequest("POST", "/settings",
                                               withToken({{"Host", local}, {"Origin", panel}, {"Content-Type", type}}),
                                               "{\"root\":\"x\"}"));
    ASSERT_TRUE(reply) << type;
    EXPECT_EQ(reply->status, 405u) << type;
  }
  // A request hidden in the body of a refused one is never read as a request.
  const std::string hidden = test::rawRequest(
      "POST", "/settings", withToken({{"Host", local}, {"Origin", panel}, {"Content-Type", "application/json"}}),
      "{\"root\":" + test::jsonString(at("smuggled")) + "}");
  test::connection c(port);
  // The body is a complete request that would be admitted by itself, and it would create the
  // folder "smuggled". The outer request is refused for its Host.
  ASSERT_TRUE(c.send(test::rawRequest("POST", "/status", {{"Host", "evil.example"}}, hidden)));
  auto refused = c.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403u);
  // The unread body must not stay on a connection that goes on serving, so here the server closes
  // it, unlike after the refusals without a body above.
  EXPECT_TRUE(c.closedByServer());
  EXPECT_FALSE(test::exists(at("smuggled")));
  // Quote numbers that try to leave the root, name a device or a stream.
  for (const char* number : {"../x", "..", "a:b", "1042:stream", "CON", "x\\y", "1042 ", "%2e%2e"}) {
    auto reply = test::roundTrip(
        port, test::rawRequest("POST", "/folder-state",
                               withToken({{"Host", local}, {"Origin", panel}, {"Content-Type", "application/json"}}),
                               "{\"number\":" + test::jsonString(number) + ",\"state\":\"cancelled\"}"));
    ASSERT_TRUE(reply) << number;
    // "%2e%2e" is refused as it stands, and "1042 " too, though Windows drops a trailing space and
    // would open the folder 1042.
    EXPECT_EQ(reply->status, 409u) << number;
    EXPECT_EQ(reply->body, "{\"error\":\"Número do orçamento inválido.\"}\n") << number;
  }
}

// The token is compared in full whatever its length or how much of it matches.
TEST_F(GateTest, TokenComparisonNeedsEveryByte) {
  const std::string token = app.cfg.Token;
  std::string otherCase = token;
  for (char& ch : otherCase) ch = std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch);
  // A token without letters would come out of the swap unchanged, and the last guess would then be
  // the right token.
  ASSERT_NE(otherCase, token);
  // One byte short, one too long, empty, wrong in the last byte only, wrong in the first only, and
  // right but for the case of its letters. They are sent without a scheme, a form that is admitted
  // with the real token, so only the bytes can be at fault.
  for (const std::string& guess :
       {token.substr(0, 42), token + "x", std::string(), token.substr(0, 42) + "?", "?" + token.substr(1), otherCase}) {
    auto reply = test::roundTrip(port, test::rawRequest("GET", "/status", {{"Host", local}, {"Authorization", guess}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401u) << guess;
  }
}

}  // namespace
}  // namespace tarvelo
