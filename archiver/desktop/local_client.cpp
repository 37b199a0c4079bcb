/*
 * Sends one HTTP request to the loopback port and reduces the exchange to a status number or an
 * error text. Connect, write and read are chained, each started by the completion of the step
 * before, and all run on the calling thread inside one io_context. A stop request takes the same
 * path and drops the result.
 */
#include "local_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>

#include "http.hpp"

namespace tarvelo::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

result<unsigned> send(const localRequest& request, std::chrono::milliseconds timeout, std::uint16_t port) {
  try {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    http::request<http::string_body> message{http::string_to_verb(request.method), request.target, 11};
    message.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : request.headers) message.set(name, value);
    message.body() = request.body;
    // Sets Content-Length from the body, so it must follow the body's assignment; "{}" gives 2.
    message.prepare_payload();

    beast::flat_buffer buffer;
    http::response<http::string_body> answer;
    // Stays empty until a step fails or the read finishes; a finished read stores a code that
    // tests false.
    std::optional<beast::error_code> ended;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    // One deadline for the whole exchange.
    stream.expires_after(timeout);
    stream.async_connect(endpoint, [&](beast::error_code ec) {
      if (ec) {
        ended = ec;
        return;
      }
      http::async_write(stream, message, [&](beast::error_code wec, std::size_t) {
        if (wec) {
          ended = wec;
          return;
        }
        http::async_read(stream, buffer, answer, [&](beast::error_code rec, std::size_t) { ended = rec; });
      });
    });
    // The stream's own deadline fires first and the extra 200 ms let its handler run: with 3 s,
    // the stream expires at 3.0 s and this gives up at 3.2 s.
    ioc.run_for(timeout + std::chrono::milliseconds(200));
    if (!ended) return error("tempo esgotado");
    if (*ended) return error(ended->message());
    return static_cast<unsigned>(answer.result_int());
  } catch (const std::exception& e) {
    return error(e.what());
  }
}

void askToStop(const std::string& token) {
  (void)send({"POST",
              "/stop",
              {{"Authorization", "Bearer " + token},
               {"Content-Type", "application/json"},
               {"Origin", addressesFor(servicePort).localOrigin}},
              "{}"},
             std::chrono::seconds(3), servicePort);
}

}  // namespace tarvelo::desktop
