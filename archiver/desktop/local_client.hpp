#pragma once
// The one HTTP client of the program: a request to a running instance on
// the loopback port, bounded by a total time-out.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace tarvelo::desktop {

struct localRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // Host is added
  std::string body;
};

// Sends `request` to 127.0.0.1:`port` and returns the answer's status, its
// body read and dropped. Connecting, sending and reading together take at
// most `timeout`; then the call fails.
result<unsigned> send(const localRequest& request, std::chrono::milliseconds timeout, std::uint16_t port);

// Asks a running instance on the service port to stop, within 3 s in total;
// every outcome is fine.
void askToStop(const std::string& token);

}  // namespace tarvelo::desktop
