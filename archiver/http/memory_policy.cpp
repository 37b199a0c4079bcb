#include "memory_policy.hpp"

#include <utility>

#include "memory.hpp"  // returnFreeMemory

namespace tarvelo {

memoryPolicy::memoryPolicy(boost::asio::io_context& ioc, std::chrono::milliseconds quietSpell,
                           std::function<void()> whenQuiet)
    : quiet_(ioc), spell_(quietSpell), whenQuiet_(std::move(whenQuiet)) {}

void memoryPolicy::connectionEnded() { quietSpellBegins(); }

void memoryPolicy::stop() {
  stopped_ = true;
  quiet_.cancel();
}

void memoryPolicy::quietSpellBegins() {
  if (stopped_) return;
  // A later event moves the end of the spell: the wait it replaces ends with
  // an error and does nothing.
  quiet_.expires_after(spell_);
  quiet_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    if (whenQuiet_) whenQuiet_();
    returnFreeMemory();
  });
}

}  // namespace tarvelo
