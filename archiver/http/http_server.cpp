// The HTTP server on Boost.Beast.
//
// Threads. One I/O thread runs every socket and the cheap part of the gate
// (security headers, Host, Origin, preflight, setup page), so those answers
// never wait for another request's work. Everything from the token check on
// runs one request at a time: a request takes the "work turn", a FIFO lock
// kept on the I/O thread, and holds it while its body is read, its endpoint
// runs and its answer is written. Endpoints do disk work for tens of
// milliseconds, so they run on a single worker thread, under application::mu;
// the I/O thread only waits for them asynchronously. A std::mutex cannot be
// held across asynchronous steps on one thread, hence the turn.
#include "http_server.hpp"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <deque>
#include <list>
#include <optional>

#include "beast_head.hpp"
#include "memory.hpp"
#include "socket.hpp"

namespace tarvelo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock = std::chrono::steady_clock;

namespace {

// A chunked body is read through at least this much buffer: Beast's default
// growth reads a large body a few hundred bytes at a time.
constexpr std::size_t readBufferSize = 256 * 1024;

// The most answer memory an idle kept-alive connection holds on to.
constexpr std::size_t smallAnswer = 4096;

class session;

}  // namespace

struct httpServer::impl {
  serverSettings settings;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::thread_pool worker{1};
  application* app = nullptr;
  // Set once on the I/O thread (or by the destructor, once serving is over);
  // a session may ask from the worker thread whether to hand anything back.
  std::atomic<bool> closing{false};
  std::list<std::weak_ptr<session>> sessions;

  // The memory of request bodies, kept from one request to the next, and
  // mapped in large pages, so that a large body pays a few page faults
  // rather than thousands; only the holder of the work turn uses it. It
  // keeps the length it last had: a string cannot grow without filling
  // what it grows by, and the next body of that size overwrites it anyway.
  std::string spareBody;
  // Takes a body's memory back for the next request. I/O thread only.
  void takeBack(std::string body) {
    if (body.capacity() >= spareBody.capacity()) spareBody = std::move(body);
  }

  // Memory that a burst of work used goes back to the system once the
  // server has been quiet for settings.releaseTime: the pages of the body
  // memory (kept reserved, so the next large body costs no new allocation)
  // and the allocator's free memory.
  asio::steady_timer quietTimer{ioc};
  // A weak reference keeps its session's memory, which make_shared
  // allocated in one piece with the count.
  void pruneSessions() {
    sessions.remove_if([](const std::weak_ptr<session>& w) { return w.expired(); });
  }
  void activityEnded() {
    if (closing) return;
    quietTimer.expires_after(settings.releaseTime);
    quietTimer.async_wait([this](beast::error_code ec) {
      if (ec || closing) return;
      pruneSessions();
      if (spareBody.capacity() > 0) releasePages(spareBody.data(), spareBody.capacity());
      returnFreeMemory();
    });
  }

  // The connection records take a few milliseconds to make; the first
  // answer does not wait for them.
  bool recordsPrepared = false;
  void prepareRecordsOnce() {
    if (recordsPrepared) return;
    recordsPrepared = true;
    asio::post(ioc, [this] {
      if (!closing) prepareConnectionRecords(ioc);
    });
  }

  // The work turn: who may run the gate from the token check on.
  bool turnTaken = false;
  std::deque<std::function<void()>> waiting;

  void takeTurn(std::function<void()> granted) {
    if (!turnTaken) {
      turnTaken = true;
      granted();
    } else {
      waiting.push_back(std::move(granted));
    }
  }
  void giveTurnBack() {
    if (waiting.empty()) {
      turnTaken = false;
      return;
    }
    auto next = std::move(waiting.front());
    waiting.pop_front();
    asio::post(ioc, std::move(next));
  }

  ~impl() {
    // Queued handlers may own sessions; none may hand the turn on now.
    closing = true;
    worker.join();
    waiting.clear();
    sessions.clear();
  }

  void accept();
  void shutDown();
};

namespace {

std::string firstValue(const http::fields& fields, http::field name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : std::string(it->value());
}

class session : public std::enable_shared_from_this<session> {
 public:
  session(httpServer::impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}
  ~session() {
    if (server_.closing) return;
    // A connection lost while its body was read still gives its memory back.
    if (bodyParser_) body_ = std::move(bodyParser_->get().body());
    // The last owner may let go on the worker thread. The body memory, the
    // turn and the timer belong to the I/O thread, so they are handed back
    // there: nothing of the server's is touched from here.
    asio::post(server_.ioc, [&server = server_, body = std::move(body_), holdsTurn = holdsTurn_]() mutable {
      if (server.closing) return;
      server.takeBack(std::move(body));
      if (holdsTurn) server.giveTurnBack();
      server.activityEnded();
    });
  }

  void start() { readHeader(); }

  void shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  // A kept-alive connection may stay idle for a while; once the next request
  // has begun, its header must arrive within the header time.
  void waitForRequest() {
    if (buffer_.size() > 0) {
      readHeader();
      return;
    }
    stream_.expires_after(server_.settings.idleTime);
    stream_.async_read_some(buffer_.prepare(readBufferSize),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->shut();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    headerParser_.emplace();
    headerParser_->header_limit(static_cast<std::uint32_t>(server_.settings.headerLimit));
    // The gate judges Content-Length itself, after the header.
    headerParser_->body_limit(boost::none);
    started_ = clock::now();
    stream_.expires_after(server_.settings.headerTime);
    http::async_read_header(stream_, buffer_, *headerParser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::header_limit) return rejectRaw(http::status::request_header_fields_too_large);
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return shut();
    if (ec && ec.category() == beast::http::make_error_code(http::error::bad_method).category()) {
      return rejectRaw(http::status::bad_request);
    }
    if (ec) return shut();  // time-out or a broken connection: no answer

    const auto& request = headerParser_->get();
    head_ = headOf(*headerParser_);
    keepAlive_ = request.keep_alive();
    headOnly_ = request.method() == http::verb::head;
    if (!decodedPath(head_.target)) return rejectRaw(http::status::bad_request);

    out_ = answer{};
    try {
      if (server_.app->screen(head_, out_)) return writeAnswer();
    } catch (const std::exception&) {
      return internalError();
    }
    server_.takeTurn([self = shared_from_this()] { self->onTurn(); });
  }

  void onTurn() {
    holdsTurn_ = true;
    if (server_.closing) return shut();
    try {
      std::lock_guard lock(server_.app->mu);
      where_ = server_.app->authorize(head_, out_);
    } catch (const std::exception&) {
      return internalError();
    }
    if (where_ == nullptr) return writeAnswer();
    if (!where_->readsBody) return runEndpoint(false);
    if (head_.contentLength && *head_.contentLength > bodyLimit) {
      // Refused unread: the body never reaches us, and the connection closes.
      bodyLimitHit_ = true;
      return runEndpoint(false);
    }
    const auto& request = headerParser_->get();
    if (beast::iequals(firstValue(request, http::field::expect), "100-continue")) {
      continue_.emplace(http::status::continue_, request.version());
      stream_.expires_after(server_.settings.writeTime);
      http::async_write(stream_, *continue_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->shut();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    readingBody_ = true;
    body_ = std::move(server_.spareBody);
    server_.spareBody = std::string();
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started_);
    stream_.expires_after(std::max(server_.settings.requestTime - spent, std::chrono::milliseconds(1)));
    if (head_.contentLength) {
      // A body of known length is received straight into its memory: what
      // came with the header is moved there, the rest is read in place, in
      // as large pieces as the socket holds, with no copy in between.
      const auto length = static_cast<std::size_t>(*head_.contentLength);
      body_.resize(length);
      const std::size_t early = std::min(buffer_.size(), length);
      if (early > 0) std::memcpy(body_.data(), buffer_.data().data(), early);
      buffer_.consume(early);
      return readBodyFrom(early);
    }
    // Only a chunked body needs the large read buffer; a header is read
    // through whatever little it takes, so idle and slow connections stay
    // small.
    buffer_.reserve(readBufferSize);
    body_.clear();
    bodyParser_.emplace(std::move(*headerParser_));
    bodyParser_->body_limit(bodyLimit);
    bodyParser_->get().body() = std::move(body_);
    http::async_read(stream_, buffer_, *bodyParser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->body_ = std::move(self->bodyParser_->get().body());
      self->bodyParser_.reset();
      if (ec == http::error::body_limit) {
        self->bodyLimitHit_ = true;
        return self->runEndpoint(false);
      }
      if (ec) return self->shut();
      self->runEndpoint(true);
    });
  }

  void readBodyFrom(std::size_t received) {
    if (received == body_.size()) return runEndpoint(true);
    stream_.async_read_some(asio::buffer(body_.data() + received, body_.size() - received),
                            [self = shared_from_this(), received](beast::error_code ec, std::size_t n) {
                              if (ec) return self->shut();
                              self->readBodyFrom(received + n);
                            });
  }

  void giveBodyBack() {
    server_.takeBack(std::move(body_));
    body_ = std::string();
  }

  void runEndpoint(bool withBody) {
    auto guard = asio::make_work_guard(server_.ioc);
    std::string* body = withBody ? &body_ : nullptr;
    asio::post(server_.worker, [self = shared_from_this(), body, guard = std::move(guard)]() mutable {
      try {
        std::lock_guard lock(self->server_.app->mu);
        self->server_.app->serve(self->where_, self->head_, body, self->out_);
      } catch (const std::exception&) {
        internalFailure(self->head_, self->out_);
      }
      asio::post(self->server_.ioc, [self] { self->writeAnswer(); });
      guard.reset();
    });
  }

  void internalError() {
    internalFailure(head_, out_);
    writeAnswer();
  }

  void writeAnswer() {
    // A body that was announced but not read would be taken for the next
    // request: such a connection ends with this answer.
    const bool bodyPending = !readingBody_ && headerParser_ && !headerParser_->is_done();
    const bool closeAfter = !keepAlive_ || bodyPending || bodyLimitHit_ || server_.closing;
    layOut(closeAfter, !headOnly_);
    stream_.expires_after(server_.settings.writeTime);
    asio::async_write(stream_, asio::buffer(wire_),
                      [self = shared_from_this(), closeAfter](beast::error_code ec, std::size_t) {
                        self->onWritten(ec, closeAfter);
                      });
  }

  // Answers are small: laid out in one buffer, byte for byte as Beast's
  // serializer would lay them out (the names in `headers` are unique), they
  // cost one copy instead of a walk through a buffer per header field.
  void layOut(bool closeAfter, bool withBody) {
    wire_.clear();
    wire_ += "HTTP/1.1 ";
    wire_ += std::to_string(out_.status);
    wire_ += ' ';
    wire_ += http::obsolete_reason(static_cast<http::status>(out_.status));
    wire_ += "\r\n";
    for (const auto& [name, value] : out_.headers) {
      wire_ += name;
      wire_ += ": ";
      wire_ += value;
      wire_ += "\r\n";
    }
    if (out_.status != 204 && out_.status >= 200) {
      wire_ += "Content-Length: ";
      wire_ += std::to_string(out_.body.size());
      wire_ += "\r\n";
    }
    if (closeAfter) wire_ += "Connection: close\r\n";
    wire_ += "\r\n";
    if (withBody) wire_ += out_.body;
  }

  void onWritten(beast::error_code ec, bool closeAfter) {
    server_.prepareRecordsOnce();
    if (readingBody_) {
      giveBodyBack();
      server_.activityEnded();
    }
    if (holdsTurn_) {
      holdsTurn_ = false;
      server_.giveTurnBack();
    }
    if (out_.afterWrite) {
      auto action = std::move(out_.afterWrite);
      action();
    }
    if (ec || closeAfter) return shut();
    headerParser_.reset();
    bodyParser_.reset();
    continue_.reset();
    // A kept-alive connection keeps the buffer of a small answer, not of
    // the setup page.
    if (wire_.capacity() > smallAnswer) wire_ = std::string();
    bodyLimitHit_ = false;
    readingBody_ = false;
    waitForRequest();
  }

  // Answers of the HTTP layer itself, which never reach the gate.
  void rejectRaw(http::status status) {
    out_ = answer{};
    out_.status = static_cast<unsigned>(status);
    out_.set("Content-Type", "text/plain; charset=utf-8");
    out_.body = std::to_string(out_.status) + " " + std::string(http::obsolete_reason(status));
    layOut(true, true);
    stream_.expires_after(server_.settings.writeTime);
    asio::async_write(stream_, asio::buffer(wire_),
                      [self = shared_from_this()](beast::error_code, std::size_t) { self->shut(); });
  }

  httpServer::impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> headerParser_;
  std::optional<http::request_parser<http::string_body>> bodyParser_;  // while a chunked body is read
  std::string body_;
  std::string wire_;  // the answer as written
  std::optional<http::response<http::empty_body>> continue_;
  requestHead head_;
  answer out_;
  route where_ = nullptr;
  clock::time_point started_;
  bool keepAlive_ = true;
  bool headOnly_ = false;
  bool bodyLimitHit_ = false;
  bool holdsTurn_ = false;
  bool readingBody_ = false;
};

}  // namespace

void httpServer::impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (closing || !acceptor.is_open()) return;
    if (!ec) {
      auto s = std::make_shared<session>(*this, std::move(socket));
      pruneSessions();
      sessions.push_back(s);
      s->start();
    }
    accept();
  });
}

void httpServer::impl::shutDown() {
  if (closing) return;
  closing = true;
  quietTimer.cancel();
  beast::error_code ignored;
  acceptor.close(ignored);
  for (auto& weak : sessions) {
    if (auto s = weak.lock()) s->shut();
  }
  sessions.clear();
  waiting.clear();
}

httpServer::httpServer(std::unique_ptr<impl> state) : impl_(std::move(state)) {}

httpServer::~httpServer() = default;

result<std::unique_ptr<httpServer>> httpServer::listen(std::string_view address, std::uint16_t port,
                                                       serverSettings settings) {
  auto state = std::make_unique<impl>();
  state->settings = settings;
  beast::error_code ec;
  const auto ip = asio::ip::make_address_v4(std::string(address), ec);
  if (ec) return error(ec.message());
  const tcp::endpoint endpoint(ip, port);
  state->acceptor.open(endpoint.protocol(), ec);
  if (ec) return error(ec.message());
  TRY(prepareListenSocket(static_cast<std::uintptr_t>(state->acceptor.native_handle())));
  state->acceptor.bind(endpoint, ec);
  if (ec) return error(ec.message(), ec == asio::error::address_in_use ? errorKind::alreadyExists : errorKind::other);
  state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return error(ec.message());
  // Reserved untouched: an idle server does not hold it in memory.
  state->spareBody.reserve(static_cast<std::size_t>(bodyLimit) + 64);
  adviseLargePages(state->spareBody.data(), state->spareBody.capacity());
  return std::unique_ptr<httpServer>(new httpServer(std::move(state)));
}

std::uint16_t httpServer::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

outcome httpServer::serve(application& app) {
  impl_->app = &app;
  asio::dispatch(impl_->ioc, [this] {
    if (!impl_->closing) impl_->accept();
  });
  for (;;) {
    try {
      impl_->ioc.run();
      break;
    } catch (const std::exception&) {
      // A handler threw past its own guard; the connection it served is
      // lost, the server goes on.
    }
  }
  if (impl_->closing) return {};
  return error("O servidor local parou inesperadamente.");
}

void httpServer::close() {
  asio::post(impl_->ioc, [state = impl_.get()] { state->shutDown(); });
}

}  // namespace tarvelo
