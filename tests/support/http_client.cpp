/*
 * Sends raw request bytes to a loopback port and reads back parsed answers or the plain bytes up
 * to the end of the connection. Reads are started as asynchronous operations and then driven by
 * impl::runFor, which gives each a time limit. Bytes that arrive beyond one answer stay in the
 * connection's buffer, where the next read or drain finds them first. A failed connect is
 * remembered, and later calls then report failure without touching the socket.
 */
#include "http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <functional>

namespace tarvelo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct connection::impl {
  // Declared before the socket, which is built on it and must be destroyed first.
  asio::io_context ioc;
  tcp::socket socket{ioc};
  beast::flat_buffer buffer;
  bool connected = false;

  // Runs the pending operation for at most `timeout`; false when it did not
  // finish, in which case it is cancelled.
  bool runFor(std::chrono::milliseconds timeout, const bool& done) {
    // An io_context that ran out of work stays stopped, and run_for would return at once without
    // this restart.
    ioc.restart();
    ioc.run_for(timeout);
    if (done) return true;
    beast::error_code ignored;
    socket.cancel(ignored);
    ioc.restart();
    // The cancelled handler still has to run: it holds references to the caller's locals, such as
    // done and the parser, which are gone once the caller returns.
    ioc.run_for(std::chrono::seconds(1));
    return false;
  }

  // Reads until the connection ends; false when it did not end within
  // `timeout`. `bytes` gets what arrived, `end` how it ended.
  bool drain(std::chrono::milliseconds timeout, std::string& bytes, beast::error_code& end) {
    // Starts with what an earlier read took from the socket beyond its answer; otherwise those
    // bytes would be missing from the result.
    bytes.assign(static_cast<const char*>(buffer.data().data()), buffer.size());
    buffer.consume(buffer.size());
    bool done = false;
    char scratch[4096];
    std::function<void()> readMore = [&] {
      socket.async_read_some(asio::buffer(scratch), [&](beast::error_code ec, std::size_t n) {
        // Appended before the error is looked at, so bytes delivered along with it are kept.
        bytes.append(scratch, n);
        if (ec) {
          end = ec;
          done = true;
          return;
        }
        readMore();
      });
    };
    readMore();
    return runFor(timeout, done);
  }
};

std::string rawRequest(std::string_view method, std::string_view target, const headerList& headers,
                       std::string_view body, bool withLength) {
  std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
  // An empty body gets no Content-Length, even with withLength set.
  if (withLength && !body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n";
  raw += body;
  return raw;
}

connection::connection(std::uint16_t port) : impl_(std::make_unique<impl>()) {
  beast::error_code ec;
  impl_->socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  impl_->connected = !ec;
}

bool connection::connected() const { return impl_->connected; }

connection::~connection() {
  beast::error_code ignored;
  impl_->socket.close(ignored);
}

bool connection::send(std::string_view bytes) {
  if (!impl_->connected) return false;
  beast::error_code ec;
  asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

std::optional<httpReply> connection::read(std::chrono::milliseconds timeout, bool toHead) {
  if (!impl_->connected) return std::nullopt;
  http::response_parser<http::string_body> parser;
  parser.skip(toHead);
  // Raises Beast's default body limit to 64 MiB, so that a larger answer does not end as a parse
  // error.
  parser.body_limit(64 * 1024 * 1024);
  bool done = false;
  beast::error_code result;
  http::async_read(impl_->socket, impl_->buffer, parser, [&](beast::error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  if (!impl_->runFor(timeout, done) || result) return std::nullopt;
  httpReply reply;
  const auto& response = parser.get();
  reply.status = response.result_int();
  for (const auto& field : response) {
    std::string name(field.name_string());
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // emplace keeps the first value when a header name is repeated.
    reply.headers.emplace(name, std::string(field.value()));
  }
  reply.body = response.body();
  return reply;
}

std::optional<std::string> connection::readUntilClosed(std::chrono::milliseconds timeout) {
  if (!impl_->connected) return std::nullopt;
  std::string bytes;
  beast::error_code end;
  // Only an orderly end counts here; a reset gives none, whereas closedByServer accepts either.
  if (!impl_->drain(timeout, bytes, end) || end != asio::error::eof) return std::nullopt;
  return bytes;
}

bool connection::closedByServer(std::chrono::milliseconds timeout, std::string* rest) {
  // A connection that never was is not one that the server closed.
  if (!impl_->connected) return false;
  std::string bytes;
  beast::error_code end;
  const bool closed = impl_->drain(timeout, bytes, end);
  // Filled on a timeout too, with whatever had arrived by then.
  if (rest != nullptr) *rest = std::move(bytes);
  return closed;
}

std::optional<httpReply> roundTrip(std::uint16_t port, std::string_view raw) {
  connection c(port);
  if (!c.send(raw)) return std::nullopt;
  // The answer to HEAD may announce a length but carries no body, so the parser must be told or it
  // would wait for one until the timeout.
  return c.read(test::hangGuard, raw.rfind("HEAD ", 0) == 0);
}

}  // namespace tarvelo::test
