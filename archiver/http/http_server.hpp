#pragma once
// The HTTP/1.1 server on the loopback interface. Beast stays inside its unit.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "application.hpp"
#include "error.hpp"

namespace tarvelo {

struct serverSettings {
  std::chrono::milliseconds headerTime{5000};    // to read a request's header
  std::chrono::milliseconds requestTime{30000};  // to read a whole request, body included
  std::chrono::milliseconds writeTime{30000};    // to write an answer
  std::chrono::milliseconds idleTime{30000};     // between requests of a kept-alive connection
  std::size_t headerLimit = 8192 + 4096;         // request line and header together
  std::chrono::milliseconds releaseTime{2000};   // of quiet before memory goes back to the system
};

class httpServer {
 public:
  // Listens on `address`:`port` (IPv4; port 0 picks a free one). Fails with
  // the platform's message when the address cannot be bound, for example
  // because another process holds the port.
  static result<std::unique_ptr<httpServer>> listen(std::string_view address, std::uint16_t port,
                                                    serverSettings settings = {});
  ~httpServer();
  httpServer(const httpServer&) = delete;
  httpServer& operator=(const httpServer&) = delete;

  std::uint16_t port() const;

  // Serves every request through `app`'s gate until stop() is called, and
  // then returns success: the "server stopped" outcome. Any other end is an
  // error. REQUIRES: called once; `app` outlives the call.
  outcome serve(application& app);

  // Starts stopping: the listener and every connection are shut at once,
  // requests in progress included. Returns at once; safe from any thread,
  // also before serve() runs.
  void stop();

 private:
  // The server's state, opaque outside its unit.
  struct impl;
  explicit httpServer(std::unique_ptr<impl> state);
  std::unique_ptr<impl> impl_;
};

}  // namespace tarvelo
