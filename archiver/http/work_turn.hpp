#pragma once
// The order of all work behind the gate.

#include <deque>
#include <functional>
#include <utility>

namespace tarvelo {

// Requests take the turn one at a time, first come first served, once the
// gate has routed them, and keep it until their answer is written, across every
// asynchronous step in between (reading the body, the endpoint's disk work
// on another thread, writing the answer): a std::mutex cannot be held like
// that by a thread that serves other connections meanwhile. The turn is the
// one thing that orders that work; nothing else serialises it.
//
// REQUIRES: used from one thread, the server's I/O thread (or, with no
// server, the thread of a test that serves a request itself).
class workTurn {
 public:
  // Holding the turn; it passes on when the hold ends. Move-only.
  class hold {
   public:
    hold(hold&& other) noexcept : turn_(std::exchange(other.turn_, nullptr)) {}
    hold& operator=(hold&& other) noexcept {
      if (this != &other) {
        end();
        turn_ = std::exchange(other.turn_, nullptr);
      }
      return *this;
    }
    hold(const hold&) = delete;
    hold& operator=(const hold&) = delete;
    ~hold() { end(); }

   private:
    friend class workTurn;
    explicit hold(workTurn* turn) : turn_(turn) {}
    void end() {
      if (turn_ != nullptr) std::exchange(turn_, nullptr)->passOn();
    }
    workTurn* turn_;
  };

  // Calls `granted` with the turn: now when it is free, otherwise from
  // where the hold before it ends. `granted` should defer its work (post
  // it), as it may run inside the end of another request.
  void take(std::function<void(hold)> granted) {
    if (!taken_) {
      taken_ = true;
      granted(hold(this));
      return;
    }
    waiting_.push_back(std::move(granted));
  }

  // Forgets every waiting request, as the server does when it closes: their
  // connections are gone and nothing may run for them.
  void abandonWaiting() { waiting_.clear(); }

 private:
  void passOn() {
    if (waiting_.empty()) {
      taken_ = false;
      return;
    }
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    next(hold(this));
  }

  bool taken_ = false;
  std::deque<std::function<void(hold)>> waiting_;
};

}  // namespace tarvelo
