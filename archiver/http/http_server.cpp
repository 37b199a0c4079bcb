// The HTTP server on Boost.Beast.
//
// Threads. One I/O thread runs every socket and the cheap part of the gate
// (security headers, Host, Origin, preflight, setup page), so those answers
// never wait for another request's work. Everything from the token check on
// is ordered by the application's work turn (application::mu), which a
// request keeps while its body is read, its endpoint runs and its answer is
// written. Endpoints do disk work for tens of milliseconds, so they run on a
// worker thread while the I/O thread serves the others; only the holder of
// the turn ever gives the worker a job.
//
// The worker receives the request's head, its body lease and an empty answer
// by move and sends them back by move in the job that resumes the session;
// it never holds the last reference to a session, so every session ends on
// the I/O thread, and nothing of the server's state is touched elsewhere.
#include "http_server.hpp"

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
#include <list>
#include <optional>
#include <utility>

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

// The memory of request bodies, kept from one request to the next, and
// mapped in large pages, so that a large body pays a few page faults rather
// than thousands. It keeps the length it last had: a string cannot grow
// without filling what it grows by, and the next body of that size
// overwrites it anyway. I/O thread only.
struct bodyPool {
  std::string spare;
};

// The body memory while one request uses it. Move-only; it goes back to the
// pool when the lease ends, unless a larger memory has been put back since.
// REQUIRES: it ends on the I/O thread.
class bodyLease {
 public:
  bodyLease() = default;
  explicit bodyLease(std::shared_ptr<bodyPool> pool) : pool_(std::move(pool)), bytes_(std::move(pool_->spare)) {
    pool_->spare = std::string();
  }
  bodyLease(bodyLease&& other) noexcept
      : pool_(std::exchange(other.pool_, nullptr)), bytes_(std::exchange(other.bytes_, std::string())) {}
  bodyLease& operator=(bodyLease&& other) noexcept {
    if (this != &other) {
      giveBack();
      pool_ = std::exchange(other.pool_, nullptr);
      bytes_ = std::exchange(other.bytes_, std::string());
    }
    return *this;
  }
  bodyLease(const bodyLease&) = delete;
  bodyLease& operator=(const bodyLease&) = delete;
  ~bodyLease() { giveBack(); }

  explicit operator bool() const { return pool_ != nullptr; }
  std::string& bytes() { return bytes_; }

 private:
  void giveBack() {
    if (pool_ && bytes_.capacity() >= pool_->spare.capacity()) pool_->spare = std::move(bytes_);
    pool_.reset();
    bytes_ = std::string();
  }
  std::shared_ptr<bodyPool> pool_;
  std::string bytes_;
};

// Lays out an answer: the status line, its headers (whose names are unique),
// Content-Length for a final answer other than 204, Connection: close when
// the connection ends with it, and the body unless `withBody` is false (for
// HEAD). Every answer of the server, interim ones included, goes out
// through here, in one buffer and one write.
void layOut(const answer& out, bool closeAfter, bool withBody, std::string& wire) {
  wire.clear();
  wire += "HTTP/1.1 ";
  wire += std::to_string(out.status);
  wire += ' ';
  wire += http::obsolete_reason(static_cast<http::status>(out.status));
  wire += "\r\n";
  for (const auto& [name, value] : out.headers) {
    wire += name;
    wire += ": ";
    wire += value;
    wire += "\r\n";
  }
  if (out.status != 204 && out.status >= 200) {
    wire += "Content-Length: ";
    wire += std::to_string(out.body.size());
    wire += "\r\n";
  }
  if (closeAfter) wire += "Connection: close\r\n";
  wire += "\r\n";
  if (withBody) wire += out.body;
}

class session;

// The server's state. httpServer::impl is this, so that the sessions, which
// live in this unit only, can name it while impl stays private.
struct serverState {
  serverSettings settings;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::thread_pool worker{1};
  application* app = nullptr;
  bool closing = false;
  std::list<std::weak_ptr<session>> sessions;
  std::shared_ptr<bodyPool> bodies = std::make_shared<bodyPool>();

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
      std::string& spare = bodies->spare;
      if (spare.capacity() > 0) releasePages(spare.data(), spare.capacity());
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

  ~serverState() {
    // Serving has returned (or never began): the I/O thread runs nothing
    // now, and the application may already be gone.
    closing = true;
    worker.join();
    sessions.clear();
  }

  void accept();
  void shutDown();
};

std::string firstValue(const http::fields& fields, http::field name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : std::string(it->value());
}

class session : public std::enable_shared_from_this<session> {
 public:
  session(serverState& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}
  // Sessions end on the I/O thread only. The end of one, a time-out
  // included, counts as activity: once all is quiet, the memory that the
  // connections used goes back to the system.
  ~session() {
    if (!server_.closing) server_.activityEnded();
  }
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  void start() { readHeader(); }

  void shut() {
    phase_ = phase::closed;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  // Where a connection is. A request goes through them in this order; the
  // screened answers skip from header to writing, and any phase may end in
  // closed.
  enum class phase {
    idle,           // kept alive between requests
    readingHeader,  // within the header time
    waitingTurn,    // past the screen, queued behind other requests
    readingBody,    // holding the turn, within what is left of the request time
    working,        // the endpoint runs on the worker
    writing,        // the answer goes out
    closed,
  };

  // What became of the body that the header announced.
  enum class bodyState {
    unread,     // not (yet) read: a connection with one pending ends after the answer
    read,       // read whole within the limit
    overLimit,  // refused: the rest never reaches us, and the connection ends
  };

  // A kept-alive connection may stay idle for a while; once the next request
  // has begun, its header must arrive within the header time.
  void waitForRequest() {
    if (buffer_.size() > 0) return readHeader();
    phase_ = phase::idle;
    stream_.expires_after(server_.settings.idleTime);
    stream_.async_read_some(buffer_.prepare(readBufferSize),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->shut();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    phase_ = phase::readingHeader;
    headerParser_.emplace();
    headerParser_->header_limit(static_cast<std::uint32_t>(server_.settings.headerLimit));
    // The gate judges Content-Length itself, after the header.
    headerParser_->body_limit(boost::none);
    body_ = bodyState::unread;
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
    phase_ = phase::waitingTurn;
    server_.app->mu.take([self = shared_from_this()](workTurn::hold turn) {
      asio::post(self->server_.ioc, [self, turn = std::move(turn)]() mutable { self->onTurn(std::move(turn)); });
    });
  }

  void onTurn(workTurn::hold turn) {
    turn_.emplace(std::move(turn));
    if (phase_ == phase::closed || server_.closing) return shut();
    try {
      where_ = server_.app->authorize(head_, out_);
    } catch (const std::exception&) {
      return internalError();
    }
    if (where_ == nullptr) return writeAnswer();
    if (!where_->readsBody) return runEndpoint();
    if (head_.contentLength && !withinBodyLimit(*head_.contentLength)) {
      body_ = bodyState::overLimit;
      return runEndpoint();
    }
    const auto& request = headerParser_->get();
    if (beast::iequals(firstValue(request, http::field::expect), "100-continue")) {
      answer interim;
      interim.status = 100;
      layOut(interim, false, false, wire_);
      stream_.expires_after(server_.settings.writeTime);
      asio::async_write(stream_, asio::buffer(wire_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->shut();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    phase_ = phase::readingBody;
    lease_ = bodyLease(server_.bodies);
    std::string& bytes = lease_.bytes();
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started_);
    stream_.expires_after(std::max(server_.settings.requestTime - spent, std::chrono::milliseconds(1)));
    if (head_.contentLength) {
      // A body of known length is received straight into its memory: what
      // came with the header is moved there, the rest is read in place, in
      // as large pieces as the socket holds, with no copy in between.
      const auto length = static_cast<std::size_t>(*head_.contentLength);
      bytes.resize(length);
      const std::size_t early = std::min(buffer_.size(), length);
      if (early > 0) std::memcpy(bytes.data(), buffer_.data().data(), early);
      buffer_.consume(early);
      return readBodyFrom(early);
    }
    // Only a chunked body needs the large read buffer; a header is read
    // through whatever little it takes, so idle and slow connections stay
    // small. The parser reads into the lease's memory and gives it back.
    buffer_.reserve(readBufferSize);
    bytes.clear();
    bodyParser_.emplace(std::move(*headerParser_));
    bodyParser_->body_limit(bodyLimit);
    bodyParser_->get().body() = std::move(bytes);
    http::async_read(stream_, buffer_, *bodyParser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->lease_.bytes() = std::move(self->bodyParser_->get().body());
      self->bodyParser_.reset();
      if (ec == http::error::body_limit) {
        self->body_ = bodyState::overLimit;
        return self->runEndpoint();
      }
      if (ec) return self->shut();
      self->body_ = bodyState::read;
      self->runEndpoint();
    });
  }

  void readBodyFrom(std::size_t received) {
    std::string& bytes = lease_.bytes();
    if (received == bytes.size()) {
      body_ = bodyState::read;
      return runEndpoint();
    }
    stream_.async_read_some(asio::buffer(bytes.data() + received, bytes.size() - received),
                            [self = shared_from_this(), received](beast::error_code ec, std::size_t n) {
                              if (ec) return self->shut();
                              self->readBodyFrom(received + n);
                            });
  }

  // The endpoint's work, handed to the worker and back by move.
  struct job {
    std::shared_ptr<session> owner;
    route where;
    requestHead head;
    bodyLease body;
    bool withBody;
    answer out;
  };

  void runEndpoint() {
    phase_ = phase::working;
    job work{shared_from_this(), where_, std::move(head_), std::move(lease_), body_ == bodyState::read, std::move(out_)};
    auto guard = asio::make_work_guard(server_.ioc);
    asio::post(server_.worker, [work = std::move(work), guard = std::move(guard)]() mutable {
      application& app = *work.owner->server_.app;
      try {
        app.serve(work.where, work.head, work.withBody ? &work.body.bytes() : nullptr, work.out);
      } catch (const std::exception&) {
        app.internalFailure(work.head, work.out);
      }
      asio::io_context& ioc = work.owner->server_.ioc;
      asio::post(ioc, [work = std::move(work)]() mutable {
        session& self = *work.owner;
        self.head_ = std::move(work.head);
        self.lease_ = std::move(work.body);
        self.out_ = std::move(work.out);
        self.writeAnswer();
      });
      guard.reset();
    });
  }

  void internalError() {
    server_.app->internalFailure(head_, out_);
    writeAnswer();
  }

  void writeAnswer() {
    phase_ = phase::writing;
    // A body that was announced but not read would be taken for the next
    // request: such a connection ends with this answer.
    const bool bodyPending = body_ == bodyState::unread && headerParser_ && !headerParser_->is_done();
    const bool closeAfter = !keepAlive_ || bodyPending || body_ == bodyState::overLimit || server_.closing;
    layOut(out_, closeAfter, !headOnly_, wire_);
    stream_.expires_after(server_.settings.writeTime);
    asio::async_write(stream_, asio::buffer(wire_),
                      [self = shared_from_this(), closeAfter](beast::error_code ec, std::size_t) {
                        self->onWritten(ec, closeAfter);
                      });
  }

  void onWritten(beast::error_code ec, bool closeAfter) {
    server_.prepareRecordsOnce();
    if (lease_) {
      lease_ = bodyLease();
      server_.activityEnded();
    }
    turn_.reset();
    if (out_.afterWrite) {
      auto action = std::move(out_.afterWrite);
      action();
    }
    if (ec || closeAfter) return shut();
    headerParser_.reset();
    bodyParser_.reset();
    // A kept-alive connection keeps the buffer of a small answer, not of
    // the setup page.
    if (wire_.capacity() > smallAnswer) wire_ = std::string();
    waitForRequest();
  }

  // Answers of the HTTP layer itself, which never reach the gate.
  void rejectRaw(http::status code) {
    phase_ = phase::writing;
    out_ = answer{};
    out_.status = static_cast<unsigned>(code);
    out_.set("Content-Type", "text/plain; charset=utf-8");
    out_.body = std::to_string(out_.status) + " " + std::string(http::obsolete_reason(code));
    layOut(out_, true, true, wire_);
    stream_.expires_after(server_.settings.writeTime);
    asio::async_write(stream_, asio::buffer(wire_),
                      [self = shared_from_this()](beast::error_code, std::size_t) { self->shut(); });
  }

  serverState& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> headerParser_;
  std::optional<http::request_parser<http::string_body>> bodyParser_;  // while a chunked body is read
  std::string wire_;  // the answer as written
  phase phase_ = phase::readingHeader;
  bodyState body_ = bodyState::unread;
  std::optional<workTurn::hold> turn_;
  bodyLease lease_;
  requestHead head_;
  answer out_;
  route where_ = nullptr;
  clock::time_point started_;
  bool keepAlive_ = true;  // as the request asked
  bool headOnly_ = false;  // a HEAD request: the answer goes without its body
};

}  // namespace

struct httpServer::impl : serverState {};

void serverState::accept() {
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

void serverState::shutDown() {
  if (closing) return;
  closing = true;
  quietTimer.cancel();
  beast::error_code ignored;
  acceptor.close(ignored);
  for (auto& weak : sessions) {
    if (auto s = weak.lock()) s->shut();
  }
  sessions.clear();
  if (app != nullptr) app->mu.abandonWaiting();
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
  std::string& spare = state->bodies->spare;
  spare.reserve(static_cast<std::size_t>(bodyLimit) + 64);
  adviseLargePages(spare.data(), spare.capacity());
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
  // Nothing waits for the turn once serving is over: the run ends only when
  // no work is left.
  app.mu.abandonWaiting();
  if (impl_->closing) return {};
  return error("O servidor local parou inesperadamente.");
}

void httpServer::close() {
  asio::post(impl_->ioc, [state = impl_.get()] { state->shutDown(); });
}

}  // namespace tarvelo
