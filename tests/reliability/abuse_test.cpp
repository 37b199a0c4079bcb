// The real program under abuse, on loopback and bounded in time: 500 slow
// connections trickling their headers, 10,000 requests refused for their
// Host, and 200 archives that must all succeed meanwhile, four times over;
// then 200 uploads lingering after their refusal, and connections
// trickling a body, authorized or not. Memory must not grow from one burst
// to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "program_fixture.hpp"
#include "traffic.hpp"

namespace tarvelo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using clock = std::chrono::steady_clock;

// The sanitizers' allocators and shadow memory make resident memory mean
// something else; GCC names them one way, clang another.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// A client that sends `head` at once, then one more byte of `rest` every
// `interval`, and notes when the server ends the connection: when its
// answers end, or, for one that `sendsOn`, when the server no longer takes
// what it sends.
class trickler : public std::enable_shared_from_this<trickler> {
 public:
  trickler(asio::io_context& ioc, std::string head, std::string rest,
           std::chrono::milliseconds interval = std::chrono::seconds(1), bool sendsOn = false)
      : socket_(ioc),
        timer_(ioc),
        head_(std::move(head)),
        rest_(std::move(rest)),
        interval_(interval),
        sendsOn_(sendsOn) {}

  void start() {
    boost::system::error_code ec;
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 47831), ec);
    opened_ = clock::now();
    if (ec) return finish();
    asio::write(socket_, asio::buffer(head_), ec);
    if (ec) return finish();
    watch();
    drip();
  }
  bool connected() const { return opened_.has_value(); }
  // How long the server let the connection live; none while it still does.
  std::optional<std::chrono::milliseconds> lived() const {
    if (!opened_ || !closed_) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*closed_ - *opened_);
  }
  bool answered() const { return answered_; }

 private:
  void watch() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                              if (n > 0) self->answered_ = true;
                              if (ec) {
                                if (!self->sendsOn_) self->finish();
                                return;
                              }
                              self->watch();
                            });
  }
  void drip() {
    if (closed_ || sent_ >= rest_.size()) return;
    timer_.expires_after(interval_);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || self->closed_) return;
      boost::system::error_code failed;
      asio::write(self->socket_, asio::buffer(&self->rest_[self->sent_++], 1), failed);
      if (failed && self->sendsOn_) return self->finish();
      self->drip();
    });
  }
  void finish() {
    if (closed_) return;
    closed_ = clock::now();
    boost::system::error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string head_, rest_;
  std::chrono::milliseconds interval_;
  bool sendsOn_;
  std::size_t sent_ = 0;
  char scratch_[512];
  std::optional<clock::time_point> opened_, closed_;
  bool answered_ = false;
};

// A client that posts `size` bytes of body as fast as the server takes
// them, reading whatever answer comes meanwhile, and notes whether its
// upload went through whole and what answer it read before the end.
class uploader : public std::enable_shared_from_this<uploader> {
 public:
  uploader(asio::io_context& ioc, std::string head, std::size_t size)
      : socket_(ioc), head_(std::move(head)), size_(size) {}

  void start() {
    auto self = shared_from_this();
    socket_.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 47831),
                          [self](boost::system::error_code ec) {
                            if (ec) return self->finish();
                            asio::async_write(self->socket_, asio::buffer(self->head_),
                                              [self](boost::system::error_code wec, std::size_t) {
                                                if (wec) return self->finish();
                                                self->push();
                                                self->listen();
                                              });
                          });
  }
  bool uploadedWhole() const { return sent_ == size_; }
  bool ended() const { return ended_; }
  const std::string& answer() const { return answer_; }

 private:
  static const std::string& piece() {
    static const std::string bytes(64 * 1024, 'A');
    return bytes;
  }
  void push() {
    if (sent_ == size_) {
      if (answerEnded_) finish();
      return;
    }
    const std::size_t n = std::min(piece().size(), size_ - sent_);
    asio::async_write(socket_, asio::buffer(piece().data(), n),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t written) {
                        if (ec) return self->finish();
                        self->sent_ += written;
                        self->push();
                      });
  }
  void listen() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                              self->answer_.append(self->scratch_, n);
                              // The server's answer ends before the upload does; a browser sends
                              // on, and so does this client.
                              if (ec == asio::error::eof && self->sent_ < self->size_) {
                                self->answerEnded_ = true;
                                return;
                              }
                              if (ec) return self->finish();
                              self->listen();
                            });
  }
  void finish() {
    ended_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  tcp::socket socket_;
  std::string head_;
  std::size_t size_, sent_ = 0;
  char scratch_[1024];
  std::string answer_;
  bool answerEnded_ = false;
  bool ended_ = false;
};

class AbuseTest : public test::programTest {
 protected:
  // Serve mode started with a root of the test's own (not the user's
  // Documents), one quote of `firstArchive` bytes archived, so that idle
  // counts the pages every request touches, and the quiet spell waited out.
  struct served {
    test::runningProgram* child;
    std::string token;
    std::string root;
    std::size_t idle;
  };
  served serveIdle(std::size_t firstArchive = 64 * 1024) {
    auto& child = start({"--serve"});
    EXPECT_TRUE(serving());
    served s{&child, tokenOnDisk().value_or(""), at("Raiz"), 0};
    EXPECT_EQ(test::panelPost(s.token, "/settings", "{\"root\":" + test::jsonString(s.root) + "}")->status, 200u);
    EXPECT_EQ(test::panelPost(s.token, "/archive", test::editionOf("P", 1, firstArchive).body)->status, 200u);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    s.idle = child.residentBytes().value_or(0);
    return s;
  }

  // The most resident memory goes above idle while `bodies` are archived one
  // after another, divided by the largest body. A program of its own, so that
  // its peak counts these archives alone.
  double peakPerBody(const std::vector<std::string>& bodies) {
    const served s = serveIdle();
    auto& child = *s.child;
    const std::string& token = s.token;
    const std::size_t idle = s.idle;
    std::size_t largest = 0;
    for (const auto& body : bodies) {
      auto reply = test::panelPost(token, "/archive", body);
      EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
      largest = std::max(largest, body.size());
    }
    const std::size_t peak = child.peakResidentBytes().value_or(0);
    stopServer(token);
    EXPECT_EQ(child.wait(test::hangGuard), 0);
    std::cout << "resident " << idle / 1024 << " KiB idle, at most " << peak / 1024 << " KiB over " << bodies.size()
              << " bodies of up to " << largest / 1024 << " KiB\n";
    return static_cast<double>(peak - std::min(peak, idle)) / static_cast<double>(largest);
  }
};

// One burst: 500 connections trickling their headers, 10,000 requests refused
// for their Host on kept-alive connections, and 200 archives meanwhile, all
// of which must succeed. Returns when every slow connection is cut.
struct burstResult {
  int archived = 0;
  int refused = 0;
  std::chrono::milliseconds shortest{std::chrono::hours(1)}, longest{0};
};

void runBurst(const std::string& token, int round, std::map<std::string, test::quoteEdition>& latest,
              burstResult& result) {
  asio::io_context ioc;
  std::vector<std::shared_ptr<trickler>> slow;
  const std::string slowHead = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:47831\r\n";
  for (int i = 0; i < 500; ++i) {
    slow.push_back(std::make_shared<trickler>(ioc, slowHead, std::string(40, 'X') + ": y\r\n\r\n"));
    slow.back()->start();
  }
  // Runs until every trickler is done, at most a minute.
  std::thread slowClients([&] { ioc.run_for(std::chrono::seconds(60)); });

  std::atomic<int> refused{0};
  std::thread flood([&] {
    const std::string request = test::rawRequest("GET", "/status", {{"Host", "evil.example:47831"}});
    for (int c = 0; c < 10 && refused < 10000; ++c) {
      test::connection keptAlive(47831);
      for (int i = 0; i < 1000; ++i) {
        if (!keptAlive.send(request)) break;
        auto reply = keptAlive.read(test::hangGuard);
        if (!reply) break;
        if (reply->status == 403) ++refused;
      }
    }
  });

  for (int i = 0; i < 200; ++i) {
    auto e = test::editionOf("A" + std::to_string(i % 20), static_cast<std::uint64_t>(round * 1000 + i),
                             64 * 1024 + i * 512);
    auto reply = test::panelPost(token, "/archive", e.body);
    if (!reply || reply->status != 200) {
      ADD_FAILURE() << "archive " << i << " of burst " << round << ": " << (reply ? reply->body : "no answer");
      break;
    }
    ++result.archived;
    latest[e.number] = std::move(e);
  }
  flood.join();
  slowClients.join();
  result.refused = refused;

  // Headers must arrive within 5 s.
  for (const auto& t : slow) {
    EXPECT_TRUE(t->connected());
    const auto lived = t->lived();
    if (!lived) {
      ADD_FAILURE() << "a slow header was never cut";
      continue;
    }
    EXPECT_FALSE(t->answered()) << "a time-out closes without an answer";
    result.shortest = std::min(result.shortest, *lived);
    result.longest = std::max(result.longest, *lived);
  }
}

TEST_F(AbuseTest, SlowClientsAndRefusedFloodsDoNotStopArchives) {
  const served s = serveIdle(256 * 1024);
  const std::string& token = s.token;
  const std::string& root = s.root;
  test::runningProgram& child = *s.child;
  const std::size_t idle = s.idle;
  ASSERT_GT(idle, 0u);

  // The same burst four times, each followed by a quiet spell. What the
  // first ones leave behind (pages of code and of the allocator's arenas
  // first touched, the connection records; under Wine its own heap takes a
  // step on the second burst too) is a fixed cost; memory that still grows
  // over the last three bursts is a leak.
  std::map<std::string, test::quoteEdition> latest;
  std::vector<std::size_t> after;
  for (int round = 0; round < 4; ++round) {
    burstResult burst;
    runBurst(token, round, latest, burst);
    EXPECT_EQ(burst.archived, 200) << "burst " << round;
    EXPECT_EQ(burst.refused, 10000) << "burst " << round;
    EXPECT_GE(burst.shortest.count(), 4500) << "burst " << round;
    EXPECT_LE(burst.longest.count(), 8000) << "burst " << round;
    std::cout << "burst " << round << ": slow headers cut after " << burst.shortest.count() << "-"
              << burst.longest.count() << " ms; " << burst.refused << " refused, " << burst.archived << " archived\n";
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const auto resident = child.residentBytes();
    ASSERT_TRUE(resident);
    after.push_back(*resident);
  }
  for (const auto& [number, e] : latest) {
    // Compared whole, not printed: a PDF's bytes would flood the log.
    EXPECT_TRUE(test::readFile(paths::native::join({root, number, "orcamento-" + number + ".pdf"})) == e.pdf) << number;
    EXPECT_EQ(test::readFile(paths::native::join({root, number, "orcamento-editavel.json"})), e.quote) << number;
  }

  // 200 clients at once each push a large body without a link code, as a
  // panel with a stale code does after a reinstall, only more so. Each must
  // upload it whole and then read its refusal; the panel's own archives
  // meanwhile succeed, and every lingering connection holds no more than an
  // idle one does.
  {
    // Each body is as large as a quote with a 2 MB PDF would send, many times
    // more than a connection may hold. All of them must arrive within the
    // 30 s a lingering connection is given, on a sanitizer build and on a
    // busy machine too; Wine's sockets carry only about 20 MB/s here, so
    // under Wine each body is 1 MiB.
    const std::size_t size = paths::native::windowsRules() ? 1u << 20 : 2u << 20;
    const std::string head =
        "POST /archive HTTP/1.1\r\nHost: 127.0.0.1:47831\r\nOrigin: https://painel.tarvelo.com.br\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(size) + "\r\n\r\n";
    const auto began = clock::now();
    asio::io_context uploads;
    std::vector<std::shared_ptr<uploader>> clients;
    for (int i = 0; i < 200; ++i) {
      clients.push_back(std::make_shared<uploader>(uploads, head, size));
      clients.back()->start();
    }
    std::atomic<bool> uploading{true};
    std::size_t peak = 0;
    std::thread watcher([&] {
      while (uploading) {
        if (auto now = child.residentBytes()) peak = std::max(peak, *now);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    std::thread uploadLoop([&] { uploads.run_for(std::chrono::seconds(120)); });
    for (int i = 0; i < 20; ++i) {
      auto e = test::editionOf("L" + std::to_string(i), static_cast<std::uint64_t>(i), 64 * 1024);
      auto reply = test::panelPost(token, "/archive", e.body);
      ASSERT_TRUE(reply) << "archive " << i << " beside the uploads got no answer";
      EXPECT_EQ(reply->status, 200u) << reply->body;
    }
    uploadLoop.join();
    uploading = false;
    watcher.join();
    int whole = 0, read = 0;
    for (const auto& c : clients) {
      EXPECT_TRUE(c->ended());
      if (c->uploadedWhole()) ++whole;
      if (c->answer().rfind("HTTP/1.1 401 ", 0) == 0) ++read;
    }
    EXPECT_EQ(whole, 200) << "uploads cut before their end";
    EXPECT_EQ(read, 200) << "refusals read";
    std::cout << "200 uploads of " << (size >> 20) << " MiB without a code in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - began).count() << " ms: " << whole
              << " sent whole, " << read << " refusals read; resident at most " << peak / 1024 << " KiB\n";
    if (!sanitized) {
      EXPECT_LE(peak, after[3] + 200 * 64 * 1024) << "lingering connections held more than idle ones";
    }
  }

  // A body that passed the gate holds the work turn while it arrives, as
  // the panel's own uploads do; it is cut with the whole request's time.
  // It runs on a loop of its own, waited for from its first byte on, so the
  // check judges the server's time-out and not how long the load above took.
  const auto slowBody = test::editionOf("S", 1, 1024);
  asio::io_context bodyLoop;
  auto bodyTrickler = std::make_shared<trickler>(
      bodyLoop,
      "POST /archive HTTP/1.1\r\nHost: 127.0.0.1:47831\r\nOrigin: https://painel.tarvelo.com.br\r\n"
      "Authorization: Bearer " +
          token + "\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(slowBody.body.size()) + "\r\n\r\n",
      slowBody.body);
  bodyTrickler->start();
  // Refused at once, and then sending ten bytes a second for ever: its
  // lingering ends at 30 s in all.
  auto endless = std::make_shared<trickler>(
      bodyLoop,
      "POST /archive HTTP/1.1\r\nHost: 127.0.0.1:47831\r\nOrigin: https://painel.tarvelo.com.br\r\n"
      "Content-Type: application/json\r\nContent-Length: 31457280\r\n\r\n",
      std::string(500, 'A'), std::chrono::milliseconds(100), true);
  endless->start();
  bodyLoop.run_for(std::chrono::seconds(45));
  const auto endlessLived = endless->lived();
  ASSERT_TRUE(endlessLived) << "a client that never stops sending was never cut";
  EXPECT_TRUE(endless->answered()) << "it had its refusal first";
  EXPECT_GE(endlessLived->count(), 29500);
  EXPECT_LE(endlessLived->count(), 33000);
  const auto bodyLived = bodyTrickler->lived();
  ASSERT_TRUE(bodyLived) << "a slow body was never cut";
  EXPECT_GE(bodyLived->count(), 29500);
  EXPECT_LE(bodyLived->count(), 33000);
  EXPECT_FALSE(test::exists(paths::native::join({root, "S"}))) << "a cut body writes nothing";

  std::cout << "slow body cut after " << bodyLived->count() << " ms, endless lingerer after " << endlessLived->count()
            << " ms; resident " << idle / 1024 << " KiB idle, " << after[0] / 1024 << ", " << after[1] / 1024 << ", "
            << after[2] / 1024 << " and " << after[3] / 1024 << " KiB after each burst\n";
  // The sanitizer's allocator keeps freed memory in quarantine, so memory
  // is held to its figure on the release build only.
  // The Windows build's working set under Wine wanders from one quiet
  // spell to the next, with no trend, between about 22.4 and 23.8 MB in
  // the runs measured (for example 22,408, 22,408, 22,408 and then
  // 23,368 KiB), so there the last burst may stand 7% above the higher of
  // the two before it, and 3% on Linux, where it is steady. A leak of 4 KiB
  // for each of a burst's 500 slow connections, 2 MB, fails either bound.
  if (!sanitized) {
    const std::size_t before = std::max(after[1], after[2]);
    const std::size_t percent = paths::native::windowsRules() ? 7 : 3;
    EXPECT_LE(after[3], before + before * percent / 100) << "memory grew from burst to burst";
  }
}

// Steady use holds one body at a time, whatever order the allocator's small
// allocations come in: ten 20 MiB archives in a row, new quotes and a quote
// archived again, peak at most one and a half bodies above idle.
TEST_F(AbuseTest, ArchivesInARowHoldOneBodyAtATime) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  std::vector<std::string> bodies;
  for (int i = 0; i < 10; ++i) bodies.push_back(test::editionOf(i < 5 ? "N" + std::to_string(i) : "R", i, 20u << 20).body);
  EXPECT_LE(peakPerBody(bodies), 1.5);
}

// A browser's JSON.stringify writes a string cut inside an emoji as a lone
// surrogate escape; such a body costs no more than any other.
TEST_F(AbuseTest, ALoneSurrogateCostsNoSecondBody) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  auto e = test::editionOf("S", 1, 16u << 20);
  const std::string cut = "\"nota\":\"corte \\ud83d\",";
  e.body.insert(e.body.find("\"quote\":{\"number\"") + 9, cut);
  ASSERT_NE(e.body.find("{\"nota\":\"corte \\ud83d\",\"number\":\"S\""), std::string::npos) << e.body.substr(e.body.size() - 120);
  EXPECT_LE(peakPerBody({e.body}), 1.5);
  const std::string stored = test::readFile(paths::native::join({at("Raiz"), "S", "orcamento-editavel.json"}));
  EXPECT_EQ(stored, e.body.substr(e.body.find("\"quote\":") + 8, stored.size())) << "the copy as sent";
  EXPECT_NE(stored.find("corte \\ud83d"), std::string::npos);
}

// Every form a JSON writer may give the PDF or the editable copy in, at the
// largest size that fits the 30 MiB body limit, holds one body and a half
// at most, and archives the PDF's bytes as they were.
TEST_F(AbuseTest, EveryFormOfTheBodyHoldsOneBodyAtATime) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  constexpr std::size_t bodyLimit = 31457280;
  const auto pdfOf = [](std::size_t size) { return test::editionOf("F", 1, size).pdf; };
  const auto bodyOf = [](const std::string& number, const std::string& pdfLiteral, const std::string& copyExtra) {
    return "{\"number\":\"" + number + "\",\"pdf\":" + pdfLiteral + ",\"quote\":{\"type\":\"tarvelo-estimate\"," +
           copyExtra + "\"quote\":{\"number\":\"" + number + "\"}}}";
  };
  const std::string full = pdfOf(20u << 20);
  const std::string fullBase64 = test::standardBase64(full);
  std::string crlf, slashes;
  for (std::size_t at = 0; at < fullBase64.size(); at += 76) crlf += fullBase64.substr(at, 76) + "\\r\\n";
  for (const char c : fullBase64) slashes += c == '/' ? std::string("\\/") : std::string(1, c);
  // Six bytes for each letter: the body limit binds.
  const std::string small = pdfOf(3u << 20);
  std::string letters;
  for (const char c : test::standardBase64(small)) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    letters += escape;
  }
  // About 3.6 bytes for each byte, as many as fit.
  std::string bytes = "[", inArray;
  for (const char c : full) {
    const std::string value = std::to_string(static_cast<unsigned>(static_cast<unsigned char>(c)));
    if (bytes.size() + value.size() + 200 > bodyLimit) break;
    bytes += (inArray.empty() ? "" : ",") + value;
    inArray.push_back(c);
  }
  bytes += "]";
  // A note of 8 MiB in short lines, and a small PDF.
  std::string note;
  for (int line = 0; note.size() < (8u << 20) - 200; ++line) note += "item " + std::to_string(line) + " ok\\n";
  const std::string notePdf = pdfOf(200 * 1024);
  const struct {
    const char* form;
    std::string body;
    std::string pdf;
  } cases[] = {
      {"crlf", bodyOf("F1", "\"" + crlf + "\"", ""), full},
      {"slashes", bodyOf("F2", "\"" + slashes + "\"", ""), full},
      {"letters", bodyOf("F3", "\"" + letters + "\"", ""), small},
      {"bytes", bodyOf("F4", bytes, ""), inArray},
      {"note", bodyOf("F5", "\"" + test::standardBase64(notePdf) + "\"", "\"nota\":\"" + note + "\","), notePdf},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    ASSERT_LE(c.body.size(), bodyLimit);
    EXPECT_LE(peakPerBody({c.body}), 1.5);
    const std::string number = "F" + std::to_string(++n);
    EXPECT_TRUE(test::readFile(paths::native::join({at("Raiz"), number, "orcamento-" + number + ".pdf"})) == c.pdf);
  }
}

// A kept-alive connection keeps the buffers of a small request, not those
// its large body took: with 50 connections left open after a 1 MiB archive
// each, once the bodies are gone, resident memory is within 2 MiB of idle.
// (With a body's read buffer kept, it stood 3.7 MB above.)
TEST_F(AbuseTest, KeptAliveConnectionsKeepNoLargeBodysMemory) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  if (paths::native::windowsRules()) GTEST_SKIP() << "the Windows heap keeps freed memory, or not, by itself";
  const served s = serveIdle();
  std::vector<std::unique_ptr<test::connection>> kept;
  for (int i = 0; i < 50; ++i) {
    const std::string archive =
        test::panelRequest(s.token, "/archive", test::editionOf("K" + std::to_string(i), 1, 1u << 20).body);
    kept.push_back(std::make_unique<test::connection>(47831));
    ASSERT_TRUE(kept.back()->send(archive));
    auto reply = kept.back()->read(test::hangGuard);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200u) << reply->body;
  }
  // At once: a body is freed before its answer is written, so nothing is
  // left to wait for but the last connection's buffer, which shrinks once
  // its answer is sent; and every connection must still be open, well
  // within the time an idle one is given, however slowly the archives ran.
  const std::size_t resident = s.child->residentBytes().value_or(0);
  for (const auto& c : kept) EXPECT_FALSE(c->closedByServer(std::chrono::milliseconds(1)));
  std::cout << "resident " << s.idle / 1024 << " KiB idle, " << resident / 1024
            << " KiB with 50 connections kept open after a 1 MiB archive each\n";
  EXPECT_LE(resident, s.idle + (2u << 20));
}

// Requests in a row reuse what the one before freed: a new quote in a long
// history reads, parses and lays out its 8.6 MB index, and that memory stays
// with the program while its connection is kept open and the server is not
// quiet, for the next request to reuse instead of faulting fresh pages in.
// Once the connection ends and the quiet spell has passed, it goes back.
TEST_F(AbuseTest, MemoryFreedBetweenRequestsWaitsForAQuietSpell) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  if (paths::native::windowsRules()) GTEST_SKIP() << "the Windows heap keeps freed memory, or not, by itself";
  std::filesystem::create_directories(test::fsPath(appFolder));
  std::string index = "{";
  for (int i = 0; i < 100000; ++i) {
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s\n  \"Q%06d\": \"/home/ana/Documentos/Tarvelo/Orcamentos/Q%06d\"",
                  i == 0 ? "" : ",", i, i);
    index += entry;
  }
  index += "\n}";
  test::writeFile(paths::native::join({appFolder, "archives.json"}), index);
  auto& child = start({"--serve"});
  ASSERT_TRUE(serving());
  const std::string token = *tokenOnDisk();
  const std::string root = at("Raiz");
  ASSERT_EQ(test::panelPost(token, "/settings", "{\"root\":" + test::jsonString(root) + "}")->status, 200u);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const std::size_t idle = child.residentBytes().value_or(0);

  std::size_t busy = 0;
  {
    const std::string archive = test::panelRequest(token, "/archive", test::editionOf("N1", 1, 64 * 1024).body);
    test::connection kept(47831);
    ASSERT_TRUE(kept.send(archive));
    auto reply = kept.read(test::hangGuard);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200u) << reply->body;
    // Longer than the quiet spell: nothing has made the server quiet.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    busy = child.residentBytes().value_or(0);
    EXPECT_GE(busy, idle + (8u << 20)) << "the index's memory went back while the connection was open";
  }
  // The connection ends: the quiet spell begins.
  std::size_t quiet = busy;
  const auto deadline = clock::now() + test::hangGuard;
  while (quiet > idle + (4u << 20) && clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    quiet = child.residentBytes().value_or(0);
  }
  std::cout << "resident " << idle / 1024 << " KiB idle, " << busy / 1024 << " KiB after a new quote in a history of "
            << index.size() / 1024 << " KiB, " << quiet / 1024 << " KiB once quiet\n";
  EXPECT_LE(quiet, idle + (4u << 20)) << "the index's memory stayed after the quiet spell";
}

// Once the server has been quiet for a moment after a large archive, the
// memory its body took goes back to the system: resident memory is within
// 4 MiB of what it was idle, against the 28 MB body of a 20 MiB PDF.
TEST_F(AbuseTest, ALargeArchiveGivesItsMemoryBackOnceQuiet) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  const served s = serveIdle();
  const std::string& token = s.token;
  test::runningProgram& child = *s.child;
  const std::size_t idle = s.idle;
  ASSERT_GT(idle, 0u);

  const auto large = test::editionOf("G", 1, 20u << 20);
  auto reply = test::panelPost(token, "/archive", large.body);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200u) << reply->body;
  const std::size_t margin = 4u << 20;
  std::size_t resident = 0;
  const auto deadline = clock::now() + test::hangGuard;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    resident = child.residentBytes().value_or(0);
  } while (resident > idle + margin && clock::now() < deadline);
  std::cout << "resident " << idle / 1024 << " KiB idle, " << resident / 1024 << " KiB once quiet after a "
            << large.body.size() / 1024 << " KiB body\n";
  EXPECT_LE(resident, idle + margin) << "the body's memory stayed with the program";
}

}  // namespace
}  // namespace tarvelo
