#pragma once
// When the server's freed memory goes back to the system, and how a large
// body's memory is laid out: one owner for both. The server tells it of
// three events and nothing else. The allocator's own setting is serve
// mode's (keepFreedMemory, core/memory.hpp), made once before serving.
//
// Memory that a burst of work used (the bodies of large archives, the index
// of a long history, the records of many connections) goes back once the
// server has been quiet for the quiet spell. Not sooner: requests that
// follow one another reuse it, and fresh memory costs a page fault per page
// (a 20 MiB archive pays a hundred milliseconds for it on a small machine).

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvelo {

class memoryPolicy {
 public:
  // `whenQuiet` runs as a quiet spell ends, just before memory goes back:
  // the server lets go there of what it still holds for ended connections.
  // REQUIRES: every call, and `whenQuiet`, on the thread that runs `ioc`.
  memoryPolicy(boost::asio::io_context& ioc, std::chrono::milliseconds quietSpell, std::function<void()> whenQuiet);

  // A body of `size` bytes, announced, is about to arrive into `body`. A
  // large one is reserved whole and advised into large pages before its
  // first byte lands, so that the first large body after a start pays a
  // few page faults rather than thousands.
  void bodyArriving(std::string& body, std::uint64_t size);
  // A request whose body held `bodyBytes` was answered. After a large one,
  // the quiet spell begins even while its connection stays open.
  void requestEnded(std::size_t bodyBytes);
  // A connection ended: the quiet spell begins.
  void connectionEnded();
  // Serving ends: nothing more is scheduled.
  void stop();

 private:
  void quietSpellBegins();

  boost::asio::steady_timer quiet_;
  std::chrono::milliseconds spell_;
  std::function<void()> whenQuiet_;
  bool stopped_ = false;
};

}  // namespace tarvelo
