// The HTTP server on Boost.Beast.
//
// Threads. One I/O thread runs every socket and the whole gate (security
// headers, Host, Origin, preflight, setup page, token, method, content type
// and route), so refusals never wait for another request's work. A routed
// request is then ordered by the application's work turn
// (application::turn), which it keeps while its body is read, its endpoint
// runs and its answer is written. Endpoints do disk work for tens of
// milliseconds, so they run on a worker thread while the I/O thread serves
// the others; only the holder of the turn ever gives the worker a job.
//
// The worker receives the request's head, its body and an empty answer by
// move and sends the head and the answer back by move in the job that
// resumes the session; it never holds the last reference to a session, so
// every session ends on the I/O thread, and nothing of the server's state is
// touched elsewhere.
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
#include "memory_policy.hpp"
#include "socket.hpp"

namespace tarvelo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clock = std::chrono::steady_clock;

namespace {

// What a connection reads through: a header in small pieces, so that idle
// and slow connections stay small; a body in large ones.
constexpr std::size_t smallRead = 4096;
constexpr std::size_t bodyRead = 256 * 1024;

// A body is read into a string whose memory, when large, is its own.
using bodyMessage = http::basic_string_body<char, std::char_traits<char>, largeBlockAllocator<char>>;

// The most answer memory an idle kept-alive connection holds on to.
constexpr std::size_t smallAnswer = 4096;

// A browser whose upload is cut drops the answer it already received, so a
// connection that answers before reading its body stops sending and reads
// on, discarding, until the client closes, 5 s pass without data, 30 s pass
// in all, or this much has come: any body within the limit and a good deal
// over it, so that the panel reads its refusal.
constexpr std::chrono::seconds lingerPause{5};
constexpr std::chrono::seconds lingerTotal{30};
constexpr std::uint64_t lingerBytes = 64ull * 1024 * 1024;

class session;

// The server's state. httpServer::impl is this, so that the sessions, which
// live in this unit only, can name it while impl stays private.
struct serverState {
  explicit serverState(const serverSettings& chosen) : settings(chosen) {}
  serverSettings settings;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::thread_pool worker{1};
  application* app = nullptr;
  bool stopping = false;
  // A weak reference keeps its session's memory, which make_shared
  // allocated in one piece with the count: the list lets go of the ended
  // ones before each new connection, and before memory goes back at the end
  // of a quiet spell.
  std::list<std::weak_ptr<session>> sessions;
  memoryPolicy memory{ioc, settings.releaseTime, [this] { pruneSessions(); }};
  void pruneSessions() {
    sessions.remove_if([](const std::weak_ptr<session>& w) { return w.expired(); });
  }

  ~serverState() {
    // Serving has returned (or never began): the I/O thread runs nothing
    // now, and the application may already be gone.
    stopping = true;
    worker.join();
    sessions.clear();
  }

  void accept();
  void shutDown();
};

// Everything of one request, from its first header byte until its answer
// is written: made as its header begins to be read, and let go of, all at
// once, when its answer is written.
struct requestState {
  std::optional<http::request_parser<http::empty_body>> headerParser;
  std::optional<http::request_parser<bodyMessage>> bodyParser;  // once the body is read
  std::optional<workTurn::hold> turn;
  requestHead head;
  answer out;
  route where = nullptr;
  clock::time_point started;
  bool keepAlive = true;    // as the request asked
  bool headOnly = false;    // a HEAD request: the answer goes without its body
  bool closeAfter = false;  // an answer of the HTTP layer itself ends the connection
};

class session : public std::enable_shared_from_this<session> {
 public:
  session(serverState& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}
  // Sessions end on the I/O thread only. Once stopping, the memory policy
  // may be gone already: the io_context outlives it and ends, as it is
  // destroyed, the sessions its pending work still held.
  ~session() {
    if (!server_.stopping) server_.memory.connectionEnded();
  }
  session(const session&) = delete;
  session& operator=(const session&) = delete;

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
    if (buffer_.size() > 0) return readHeader();
    stream_.expires_after(server_.settings.idleTime);
    stream_.async_read_some(buffer_.prepare(smallRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->shut();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    requestState& r = request_.emplace();
    r.headerParser.emplace();
    r.headerParser->header_limit(static_cast<std::uint32_t>(server_.settings.headerLimit));
    // The gate judges Content-Length itself, after the header.
    r.headerParser->body_limit(boost::none);
    r.started = clock::now();
    stream_.expires_after(server_.settings.headerTime);
    http::async_read_header(stream_, buffer_, *r.headerParser,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::header_limit) return rejectRaw(http::status::request_header_fields_too_large);
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return shut();
    if (ec && ec.category() == beast::http::make_error_code(http::error::bad_method).category()) {
      return rejectRaw(http::status::bad_request);
    }
    if (ec) return shut();  // time-out or a broken connection: no answer

    requestState& r = *request_;
    const auto& message = r.headerParser->get();
    r.head = headOf(*r.headerParser);
    r.keepAlive = message.keep_alive();
    r.headOnly = message.method() == http::verb::head;
    if (!r.head.path) return rejectRaw(http::status::bad_request);

    try {
      r.where = server_.app->gate(r.head, r.out);
    } catch (const std::exception&) {
      return internalError();
    }
    if (r.where == nullptr) return writeAnswer();
    server_.app->turn.take([self = shared_from_this()](workTurn::hold turn) {
      asio::post(self->server_.ioc, [self, turn = std::move(turn)]() mutable { self->onTurn(std::move(turn)); });
    });
  }

  void onTurn(workTurn::hold turn) {
    requestState& r = *request_;
    r.turn.emplace(std::move(turn));
    // Shut while it waited: the connection is gone, and the turn with it.
    if (!stream_.socket().is_open() || server_.stopping) return shut();
    if (!r.where->readsBody) return runEndpoint(std::nullopt);
    if (!announcedWithinLimit(r.head)) return runEndpoint(std::nullopt);
    if (beast::iequals(firstValue(r.headerParser->get(), http::field::expect), "100-continue")) {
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

  // Content-Length and chunked bodies alike, through Beast's parser, into
  // the request's own string.
  void readBody() {
    requestState& r = *request_;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - r.started);
    stream_.expires_after(std::max(server_.settings.requestTime - spent, std::chrono::milliseconds(1)));
    // Read in large pieces: Beast's default growth reads a large body a few
    // hundred bytes at a time.
    buffer_.reserve(bodyRead);
    r.bodyParser.emplace(std::move(*r.headerParser));
    r.headerParser.reset();
    r.bodyParser->body_limit(bodyLimit);
    http::async_read(stream_, buffer_, *r.bodyParser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->runEndpoint(std::nullopt);
      if (ec) return self->shut();
      self->runEndpoint(std::move(self->request_->bodyParser->get().body()));
    });
  }

  // The endpoint's work, handed to the worker and back by move.
  struct job {
    std::shared_ptr<session> owner;
    route where;
    requestHead head;
    std::optional<bodyString> body;
    answer out;
  };

  void runEndpoint(std::optional<bodyString> body) {
    requestState& r = *request_;
    job work{shared_from_this(), r.where, std::move(r.head), std::move(body), std::move(r.out)};
    auto guard = asio::make_work_guard(server_.ioc);
    asio::post(server_.worker, [work = std::move(work), guard = std::move(guard)]() mutable {
      work.owner->server_.app->handle(work.where, work.head, std::move(work.body), work.out);
      work.body.reset();
      asio::io_context& ioc = work.owner->server_.ioc;
      asio::post(ioc, [work = std::move(work)]() mutable {
        session& self = *work.owner;
        self.request_->head = std::move(work.head);
        self.request_->out = std::move(work.out);
        self.writeAnswer();
      });
      guard.reset();
    });
  }

  void internalError() {
    server_.app->internalFailure(request_->head, request_->out);
    writeAnswer();
  }

  // Answers of the HTTP layer itself, which never reach the gate.
  void rejectRaw(http::status code) {
    request_->out = plainAnswer(static_cast<unsigned>(code));
    request_->closeAfter = true;
    writeAnswer();
  }

  // How the connection goes on once the answer is written.
  enum class afterAnswer { keep, linger, close };

  afterAnswer ending() const {
    const requestState& r = *request_;
    if (server_.stopping || r.closeAfter) return afterAnswer::close;
    // A body that was announced but not read whole (not routed, refused or
    // over the limit) would be taken for the next request: the connection
    // ends with this answer, reading on until the client has sent it.
    const bool complete = r.bodyParser ? r.bodyParser->is_done() : r.headerParser && r.headerParser->is_done();
    if (!complete) return afterAnswer::linger;
    return r.keepAlive ? afterAnswer::keep : afterAnswer::close;
  }

  // Every answer goes out through here, and the connection goes on as
  // ending() says.
  void writeAnswer() {
    const afterAnswer next = ending();
    layOut(request_->out, next != afterAnswer::keep, !request_->headOnly, wire_);
    stream_.expires_after(server_.settings.writeTime);
    asio::async_write(
        stream_, asio::buffer(wire_),
        [self = shared_from_this(), next](beast::error_code ec, std::size_t) { self->onWritten(ec, next); });
  }

  void onWritten(beast::error_code ec, afterAnswer next) {
    // The request ends here: its turn passes on, and then what its answer
    // asked for runs.
    auto action = std::move(request_->out.afterWrite);
    request_.reset();
    if (action) action();
    if (ec || next == afterAnswer::close || server_.stopping) return shut();
    // A kept-alive connection keeps the buffers of a small request and
    // answer, not those of a large body or of the setup page.
    if (buffer_.capacity() > smallRead) buffer_.shrink_to_fit();
    if (wire_.capacity() > smallAnswer) wire_ = std::string();
    if (next == afterAnswer::linger) return linger();
    waitForRequest();
  }

  // Nothing more is parsed on this connection: what still arrives is read
  // into one small piece of the buffer and dropped.
  void linger() {
    wire_ = std::string();
    buffer_.clear();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    lingerEnd_ = clock::now() + lingerTotal;
    lingered_ = 0;
    discard();
  }

  void discard() {
    const auto left = lingerEnd_ - clock::now();
    if (left <= clock::duration::zero() || lingered_ >= lingerBytes) return shut();
    stream_.expires_after(std::min<clock::duration>(lingerPause, left));
    stream_.async_read_some(buffer_.prepare(smallRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->shut();  // the client closed, or a time ran out
                              self->lingered_ += n;
                              self->discard();
                            });
  }

  serverState& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string wire_;  // the answer as written
  std::optional<requestState> request_;
  clock::time_point lingerEnd_;  // when a lingering close stops reading
  std::uint64_t lingered_ = 0;   // bytes discarded since it began
};

}  // namespace

struct httpServer::impl : serverState {
  using serverState::serverState;
};

void serverState::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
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
  if (stopping) return;
  stopping = true;
  memory.stop();
  beast::error_code ignored;
  acceptor.close(ignored);
  for (auto& weak : sessions) {
    if (auto s = weak.lock()) s->shut();
  }
  sessions.clear();
  if (app != nullptr) app->turn.abandonWaiting();
}

httpServer::httpServer(std::unique_ptr<impl> state) : impl_(std::move(state)) {}

httpServer::~httpServer() = default;

result<std::unique_ptr<httpServer>> httpServer::listen(std::string_view address, std::uint16_t port,
                                                       serverSettings settings) {
  auto state = std::make_unique<impl>(settings);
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
  return std::unique_ptr<httpServer>(new httpServer(std::move(state)));
}

std::uint16_t httpServer::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

outcome httpServer::serve(application& app) {
  impl_->app = &app;
  asio::dispatch(impl_->ioc, [this] {
    if (!impl_->stopping) impl_->accept();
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
  app.turn.abandonWaiting();
  if (impl_->stopping) return {};
  return error("O servidor local parou inesperadamente.");
}

void httpServer::stop() {
  asio::post(impl_->ioc, [state = impl_.get()] { state->shutDown(); });
}

}  // namespace tarvelo
