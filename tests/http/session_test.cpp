// The session of one connection: how it reads a request, when it answers,
// and when it keeps, lingers on or closes the connection.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <sstream>
#include <thread>

#include "server_fixture.hpp"

namespace tarvelo {
namespace {

using test::panel;
using test::tokenRefused;

using SessionTest = test::serverTest;

TEST_F(SessionTest, OversizedHeaderGets431AndAClose) {
  test::connection c(port);
  ASSERT_TRUE(c.send(test::rawRequest("GET", "/status", {{"Host", host}, {"X-Pad", std::string(12300, 'p')}})));
  auto reply = c.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 431u);
  EXPECT_FALSE(reply->has("cache-control")) << "the HTTP layer's answer carries none of the gate's headers";
  EXPECT_TRUE(c.closedByServer());

  // Just under the limit the gate answers.
  auto justUnder =
      test::roundTrip(port, test::rawRequest("GET", "/status", {{"Host", host}, {"X-Pad", std::string(11500, 'p')}}));
  ASSERT_TRUE(justUnder);
  EXPECT_EQ(justUnder->status, 401u);
}

TEST_F(SessionTest, MalformedRequestGets400AndAClose) {
  test::connection c(port);
  ASSERT_TRUE(c.send("GET /status HTTP/1.1\r\nHost 127.0.0.1:47831\r\n\r\n"));
  auto reply = c.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400u);
  EXPECT_TRUE(c.closedByServer());
  // The path keeps its strict rules, whatever the query allows.
  for (const char* target : {"/{}", "/%", "/a|b?x=1"}) {
    test::connection strict(port);
    ASSERT_TRUE(strict.send(test::rawRequest("GET", target, {{"Host", host}})));
    auto refused = strict.read();
    ASSERT_TRUE(refused) << target;
    EXPECT_EQ(refused->status, 400u) << target;
  }
}

TEST_F(SessionTest, RefusalsNeverWaitForTheBody) {
  // The client announces 30 MiB and sends none of it: the answer comes at once.
  test::connection c(port);
  ASSERT_TRUE(c.send("POST /archive HTTP/1.1\r\nHost: " + host +
                     "\r\nOrigin: https://painel.tarvelo.com.br\r\n"
                     "Content-Type: application/json\r\nContent-Length: 31457280\r\n\r\n"));
  auto reply = c.read(test::hangGuard);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401u);
  EXPECT_TRUE(c.closedByServer()) << "a pending body ends the connection";
}

// A browser sends the whole body before it reads the answer, and Firefox
// drops an answer that came on a connection reset under its upload. After a
// refusal that comes before the body (a stale link code after a reinstall)
// or a body over the limit, the client must be able to finish its upload,
// then read the refusal and see the connection end. Run under Wine too, this
// is the Windows build's close: there a socket closed with unread data sends
// a reset to any client.
TEST_F(SessionTest, AnEarlyRefusalIsReadAfterTheWholeUpload) {
  const auto head = [&](const std::string& token) {
    return "POST /archive HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + panel + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\n";
  };
  const std::string stale(43, 'S');
  const std::string tooBig = "{\"error\":\"Arquivos inválidos ou maiores que o limite de 30 MB.\"}\n";
  const struct {
    const char* name;
    std::string head;
    std::size_t size;  // of the body
    bool chunked;
    unsigned status;
    std::string body;
  } cases[] = {
      {"a stale link code with a 2 MB PDF", head(stale), 2'000'000, false, 401, tokenRefused},
      {"a stale link code with a 20 MB PDF", head(stale), 27'000'000, false, 401, tokenRefused},
      {"a body one byte over 30 MiB", head(app.cfg.Token), 31'457'281, false, 400, tooBig},
      {"a chunked body of 31 MiB", head(app.cfg.Token), 31 << 20, true, 400, tooBig},
  };
  const std::string piece(1 << 20, 'A');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::connection conn(port);
    ASSERT_TRUE(conn.send(c.head + (c.chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                                              : "Content-Length: " + std::to_string(c.size) + "\r\n\r\n")));
    for (std::size_t sent = 0; sent < c.size; sent += piece.size()) {
      const std::string_view part = std::string_view(piece).substr(0, std::min(piece.size(), c.size - sent));
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      const bool ok = c.chunked ? conn.send(size + std::string(part) + "\r\n") : conn.send(part);
      ASSERT_TRUE(ok) << "the upload was cut after " << sent << " bytes";
    }
    if (c.chunked) {
      ASSERT_TRUE(conn.send("0\r\n\r\n")) << "the upload was cut before its end";
    }
    auto reply = conn.read(test::hangGuard);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(reply->header("connection"), "close");
    std::string after;
    EXPECT_TRUE(conn.closedByServer(test::hangGuard, &after));
    EXPECT_EQ(after, "");
  }
}

// A client that stops sending but keeps its connection open is let go
// after 5 s without data, long before the 30 s that lingering has in all.
TEST_F(SessionTest, ALingeringConnectionEndsAfterAPause) {
  test::connection conn(port);
  ASSERT_TRUE(conn.send("POST /archive HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + panel +
                        "\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n" +
                        std::string(1000, 'A')));
  auto reply = conn.read(test::hangGuard);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401u);
  const auto began = std::chrono::steady_clock::now();
  // Within the pause the server still reads what comes, so writes go through
  // (a closed connection would answer the first with a reset, and refuse
  // the second).
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(conn.send(std::string(1 << 16, 'A')));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(conn.send(std::string(1 << 16, 'A'))) << "the connection was closed within the pause";
  // The server shut its sending side with the answer, so only a write tells
  // whether it still reads: 7 s after the last byte, two writes, the second
  // refused once it has closed. A write that it still read (a late timer on
  // a busy machine) starts another pause, and the probe comes again; only
  // the 30 s cut would end the connection after 25 s.
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - began < test::hangGuard) {
    std::this_thread::sleep_for(std::chrono::seconds(7));
    (void)conn.send(std::string(1 << 16, 'A'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    closed = !conn.send(std::string(1 << 16, 'A'));
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(25)) << "the pause did not end it";
}

// A connection that lingers over a refused upload holds none of the work:
// the panel's next call, on another connection, is answered while the
// upload still goes on. Had the lingering one kept the work turn, the call
// would be answered only once it ended, and by then its writes would fail.
TEST_F(SessionTest, ALingeringUploadHoldsNoWork) {
  test::connection upload(port);
  ASSERT_TRUE(upload.send("POST /settings HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + panel +
                          "\r\nAuthorization: Bearer " + app.cfg.Token +
                          "\r\nContent-Type: application/json\r\nContent-Length: 31457281\r\n\r\n"));
  auto refused = upload.read(test::hangGuard);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400u);
  const std::string piece(1024, ' ');
  ASSERT_TRUE(upload.send(piece));

  test::connection next(port);
  ASSERT_TRUE(next.send(test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}})));
  std::optional<test::httpReply> answered;
  const auto began = std::chrono::steady_clock::now();
  // The upload goes on a piece a second, within the lingering pause, until
  // the call is answered.
  while (!answered && std::chrono::steady_clock::now() - began < test::hangGuard) {
    answered = next.read(std::chrono::seconds(1));
    if (!answered) (void)upload.send(piece);
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200u);
  // Still lingering: both writes are taken, where a closed connection would
  // answer the first with a reset and refuse the second.
  EXPECT_TRUE(upload.send(piece));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(upload.send(piece)) << "the call was answered only once the upload had ended";
}

// A refused client that sends on at full speed is read and dropped up to
// 64 MiB in all, then cut, long before lingering's 30 s run out: what it
// sent before its writes failed is that much, plus what the two sockets'
// buffers held.
TEST_F(SessionTest, ALingeringConnectionIsCutAtItsByteCap) {
  constexpr std::size_t cap = 64u << 20;
  test::connection c(port);
  ASSERT_TRUE(c.send("POST /archive HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + panel +
                     "\r\nContent-Type: application/json\r\nContent-Length: 31457280\r\n\r\n"));
  auto reply = c.read(test::hangGuard);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401u);
  const std::string piece(1 << 20, 'A');
  std::size_t sent = 0;
  // Far more than the cap: at full speed the 30 s cut would let through
  // gigabytes.
  while (sent < 16 * cap && c.send(piece)) sent += piece.size();
  EXPECT_GE(sent, cap) << "cut before the cap";
  EXPECT_LE(sent, cap + (16u << 20)) << "read on past the cap";
}

TEST_F(SessionTest, KeepAliveServesSeveralRequests) {
  test::connection c(port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send(test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}})));
    auto reply = c.read();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->status, 200u);
  }
}

// On a kept-alive connection a request hidden in the body of a refused one
// must never run: after the refusal the connection ends, and nothing of
// that body is answered. The answered request before it, with a body of its
// own, leaves the connection's state for the next request to reuse.
TEST_F(SessionTest, ARequestHiddenInARefusedBodyIsNeverServed) {
  const std::string hidden = test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}});
  const std::string first = test::rawRequest(
      "POST", "/settings",
      {{"Host", host}, {"Origin", panel}, {"Authorization", app.cfg.Token}, {"Content-Type", "application/json"}},
      "{\"root\":" + test::jsonString(at("A")) + "}");
  const std::string refused = test::rawRequest("POST", "/settings",
                                               {{"Host", host},
                                                {"Origin", panel},
                                                {"Authorization", "Bearer " + std::string(43, 'x')},
                                                {"Content-Type", "application/json"}},
                                               hidden);
  for (const bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "sent in one piece" : "sent after the first answer");
    test::connection c(port);
    ASSERT_TRUE(c.send(pipelined ? first + refused : first));
    auto answered = c.read(test::hangGuard);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200u) << answered->body;
    if (!pipelined) {
      ASSERT_TRUE(c.send(refused));
    }
    auto reply = c.read(test::hangGuard);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401u);
    std::string after;
    EXPECT_TRUE(c.closedByServer(test::hangGuard, &after));
    EXPECT_EQ(after, "") << "the hidden request was answered";
  }
}

TEST_F(SessionTest, BodiesArriveWithTheirHeaderApartOrPipelined) {
  const auto settings = [&](const std::string& folder) {
    return test::rawRequest(
        "POST", "/settings",
        {{"Host", host}, {"Origin", panel}, {"Authorization", app.cfg.Token}, {"Content-Type", "application/json"}},
        "{\"root\":" + test::jsonString(folder) + "}");
  };
  const auto expectRoot = [&](test::connection& c, const std::string& folder) {
    auto reply = c.read(test::hangGuard);
    ASSERT_TRUE(reply) << folder;
    EXPECT_EQ(reply->status, 200u) << reply->body;
    EXPECT_EQ(reply->body, "{\"root\":" + test::jsonString(folder) + "}\n");
  };
  test::connection c(port);
  // The second header comes in the same piece as the first body.
  ASSERT_TRUE(c.send(settings(at("A")) + settings(at("B"))));
  expectRoot(c, at("A"));
  expectRoot(c, at("B"));
  // A body that arrives apart from its header, a piece at a time.
  const std::string request = settings(at("C"));
  const std::size_t bodyAt = request.find("\r\n\r\n") + 4;
  std::size_t sent = 0;
  for (const std::size_t end : {bodyAt - 2, bodyAt + 1, bodyAt + 6, request.size()}) {
    ASSERT_TRUE(c.send(request.substr(sent, end - sent)));
    sent = end;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  expectRoot(c, at("C"));
  EXPECT_EQ(app.cfg.Root, at("C"));
}

TEST_F(SessionTest, AnswersAreLaidOutAsBeastWritesThem) {
  // Kept-alive answers of every shape, then one that closes, in one piece.
  const struct {
    std::string request;
    unsigned status;
    bool head;
  } exchanges[] = {
      {test::rawRequest("OPTIONS", "/archive", {{"Host", host}, {"Origin", panel}}), 204, false},
      {test::rawRequest("GET", "/status", {{"Host", "evil.example:47831"}}), 403, false},
      {test::rawRequest("HEAD", "/", {{"Host", host}}), 401, true},
      {test::rawRequest("GET", "/", {{"Host", host}}), 200, false},
      {test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}, {"Connection", "close"}}),
       200, false},
  };
  std::string requests;
  for (const auto& e : exchanges) requests += e.request;
  test::connection c(port);
  ASSERT_TRUE(c.send(requests));
  const auto raw = c.readUntilClosed();
  ASSERT_TRUE(raw);

  namespace http = boost::beast::http;
  std::string_view rest = *raw;
  for (std::size_t i = 0; i < std::size(exchanges); ++i) {
    SCOPED_TRACE(exchanges[i].request.substr(0, exchanges[i].request.find('\r')));
    http::response_parser<http::string_body> parser;
    parser.skip(exchanges[i].head);
    std::size_t used = 0;
    while (!parser.is_done()) {
      boost::beast::error_code ec;
      const std::size_t n = parser.put(boost::asio::buffer(rest.data() + used, rest.size() - used), ec);
      ASSERT_FALSE(ec) << ec.message();
      ASSERT_GT(n, 0u);
      used += n;
    }
    const auto& message = parser.get();
    EXPECT_EQ(message.result_int(), exchanges[i].status);
    EXPECT_EQ(message.keep_alive(), i + 1 < std::size(exchanges));
    std::ostringstream rewritten;
    rewritten << message;
    EXPECT_EQ(rest.substr(0, used), rewritten.str());
    rest.remove_prefix(used);
  }
  EXPECT_TRUE(rest.empty());
}

// 30 MiB is the most a body may have, announced or as it arrives in chunks:
// at the limit it is read and served on a connection that stays open; one
// byte over, it is refused unread (or cut as it arrives) and the
// connection ends with the answer. The limit is written out here, not taken
// from the program, so that a changed limit fails this test.
TEST_F(SessionTest, TheBodyLimitHoldsAtItsBoundary) {
  constexpr std::size_t limit = 31457280;
  const std::string head = "POST /settings HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + panel +
                           "\r\nAuthorization: Bearer " + app.cfg.Token + "\r\nContent-Type: application/json\r\n";
  const std::string settings = "{\"root\":" + test::jsonString(at("Limite")) + "}";
  const std::string accepted = "{\"root\":" + test::jsonString(at("Limite")) + "}\n";
  const std::string refused = "{\"error\":\"Pasta inválida.\"}\n";
  const auto stillServes = [&](test::connection& c) {
    return c.send(test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}})) &&
           c.read(test::hangGuard).has_value();
  };
  // The refusal, then the close, with nothing in between: what is left of
  // the body is never read as a request of its own.
  const auto refusedAndEnded = [&](test::connection& c) {
    auto reply = c.read(test::hangGuard);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, refused);
    std::string after;
    EXPECT_TRUE(c.closedByServer(test::hangGuard, &after));
    EXPECT_EQ(after, "");
  };
  const auto chunked = [](std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
  };
  // The settings body padded with spaces to `size` bytes, in 1 MiB chunks.
  const auto chunksOf = [&](std::size_t size) {
    const std::string body = settings + std::string(size - settings.size(), ' ');
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 1 << 20)
      out += chunked(std::string_view(body).substr(at, 1 << 20));
    return out + "0\r\n\r\n";
  };
  const struct {
    const char* what;
    std::string request;
  } acceptedCases[] = {
      {"a body of exactly the limit",
       head + "Content-Length: 31457280\r\n\r\n" + settings + std::string(limit - settings.size(), ' ')},
      {"a chunked body under the limit", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(settings.substr(0, 5)) +
                                             chunked(settings.substr(5)) + "0\r\n\r\n"},
      {"a chunked body of exactly the limit", head + "Transfer-Encoding: chunked\r\n\r\n" + chunksOf(limit)},
  };
  for (const auto& a : acceptedCases) {
    SCOPED_TRACE(a.what);
    test::connection c(port);
    ASSERT_TRUE(c.send(a.request));
    auto reply = c.read(test::hangGuard);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, accepted);
    EXPECT_TRUE(stillServes(c));
  }
  {
    test::connection c(port);
    SCOPED_TRACE("one byte over, refused unread");
    ASSERT_TRUE(c.send(head + "Content-Length: 31457281\r\n\r\n"));
    refusedAndEnded(c);
  }
  {
    SCOPED_TRACE("a chunked body one byte over, cut as it arrives");
    // Built before the connection is made: building 31 MiB on a busy
    // machine can take longer than the server waits for a request's head.
    const std::string request = head + "Transfer-Encoding: chunked\r\n\r\n" + chunksOf(limit + 1);
    test::connection c(port);
    // The server may end the connection before the last chunks are sent.
    (void)c.send(request);
    refusedAndEnded(c);
  }
}

TEST_F(SessionTest, ExpectContinueOnlyForARequestWhoseBodyIsRead) {
  {
    test::connection c(port);
    ASSERT_TRUE(c.send("POST /settings HTTP/1.1\r\nHost: " + host +
                       "\r\nOrigin: https://painel.tarvelo.com.br\r\n"
                       "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    auto reply = c.read(test::hangGuard);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401u) << "no 100 Continue before a refusal";
  }
  test::connection c(port);
  ASSERT_TRUE(c.send("POST /settings HTTP/1.1\r\nHost: " + host +
                     "\r\nOrigin: https://painel.tarvelo.com.br\r\n"
                     "Authorization: " +
                     app.cfg.Token +
                     "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  auto interim = c.read(test::hangGuard);
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100u);
  ASSERT_TRUE(c.send("{}"));
  auto reply = c.read(test::hangGuard);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400u);
}

TEST_F(SessionTest, CheapChecksNeverWaitForWorkInProgress) {
  // A request that has passed the token check holds the work turn while its
  // body is still arriving.
  test::connection slow(port);
  const std::string body = "{\"root\":" + test::jsonString(at("Novo")) + "}";
  ASSERT_TRUE(slow.send("POST /settings HTTP/1.1\r\nHost: " + host +
                        "\r\nOrigin: https://painel.tarvelo.com.br\r\n"
                        "Authorization: " +
                        app.cfg.Token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto preflight = test::roundTrip(port, test::rawRequest("OPTIONS", "/archive", {{"Host", host}, {"Origin", panel}}));
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204u);
  auto page = test::roundTrip(port, test::rawRequest("GET", "/", {{"Host", host}}));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200u);

  test::connection queued(port);
  ASSERT_TRUE(queued.send(test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}})));
  EXPECT_FALSE(queued.read(test::quietSpell)) << "work runs one request at a time";

  ASSERT_TRUE(slow.send(body.substr(5)));
  auto stored = slow.read();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200u);
  auto status = queued.read();
  ASSERT_TRUE(status);
  EXPECT_NE(status->body.find(test::jsonString(at("Novo"))), std::string::npos) << "it ran after the change";
}

class SessionTimeoutTest : public test::serverTest {
 protected:
  serverSettings settings() const override {
    serverSettings s;
    s.headerTime = std::chrono::milliseconds(300);
    s.idleTime = std::chrono::milliseconds(300);
    s.requestTime = std::chrono::milliseconds(600);
    return s;
  }
};

TEST_F(SessionTimeoutTest, ExpiredTimesCloseWithoutAnAnswer) {
  {
    test::connection c(port);
    ASSERT_TRUE(c.send("GET /status HTTP/1.1\r\nHost: " + host + "\r\n"));
    EXPECT_TRUE(c.closedByServer(test::hangGuard));
  }
  {
    test::connection c(port);
    ASSERT_TRUE(c.send(test::rawRequest("GET", "/status", {{"Host", host}, {"Authorization", app.cfg.Token}})));
    ASSERT_TRUE(c.read());
    EXPECT_TRUE(c.closedByServer(test::hangGuard)) << "an idle kept-alive connection ends";
  }
  test::connection c(port);
  ASSERT_TRUE(c.send("POST /settings HTTP/1.1\r\nHost: " + host +
                     "\r\nOrigin: https://painel.tarvelo.com.br\r\n"
                     "Authorization: " +
                     app.cfg.Token + "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"));
  std::string rest;
  EXPECT_TRUE(c.closedByServer(test::hangGuard, &rest));
  EXPECT_EQ(rest, "") << "a body that never completes gets no answer";
}

// The request time bounds the whole request: a header that took most of it
// leaves the body only the rest. The header alone is allowed longer than the
// whole request, so a test thread that wakes late still sends it in time,
// and the two possible cuts are 3.5 s apart.
class SessionRequestTimeTest : public test::serverTest {
 protected:
  serverSettings settings() const override {
    serverSettings s;
    s.headerTime = std::chrono::milliseconds(6000);
    s.requestTime = std::chrono::milliseconds(5000);
    return s;
  }
};

TEST_F(SessionRequestTimeTest, TheHeadersTimeCountsAgainstTheBodys) {
  test::connection c(port);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.send("POST /settings HTTP/1.1\r\nHost: " + host));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  ASSERT_TRUE(c.send("\r\nOrigin: https://painel.tarvelo.com.br\r\nAuthorization: " + app.cfg.Token +
                     "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"));
  // Cut at 5 s from the first byte; had the body been given 5 s of its own,
  // at 8.5 s.
  ASSERT_TRUE(c.closedByServer(test::hangGuard));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, std::chrono::milliseconds(7500));
  EXPECT_GE(took, std::chrono::milliseconds(4900));
}

}  // namespace
}  // namespace tarvelo
