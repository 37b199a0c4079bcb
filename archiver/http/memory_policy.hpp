#pragma once
// When the server's freed memory goes back to the system. The server tells
// it of one event and nothing else. A large body's memory is its own
// (bodyString, core/memory.hpp) and goes back as the body is freed; this
// owner gives back what the general heap kept, whose setting is serve
// mode's (keepFreedMemory), made once before serving.
//
// Memory that a burst of work used (the index of a long history, the
// records of many connections) goes back once the
// server has been quiet for the quiet spell. Not sooner: requests that
// follow one another reuse it, and fresh memory costs a page fault per page.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>

namespace tarvelo {

class memoryPolicy {
 public:
  // `whenQuiet` runs as a quiet spell ends, just before memory goes back:
  // the server lets go there of what it still holds for ended connections.
  // REQUIRES: every call, and `whenQuiet`, on the thread that runs `ioc`.
  memoryPolicy(boost::asio::io_context& ioc, std::chrono::milliseconds quietSpell, std::function<void()> whenQuiet);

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
