#include "memory_policy.hpp"

#include <utility>

#include "memory.hpp"

namespace tarvelo {
namespace {

// A body at least this large is laid out for itself and, once answered,
// begins the quiet spell.
constexpr std::size_t largeBody = 1024 * 1024;

}  // namespace

memoryPolicy::memoryPolicy(boost::asio::io_context& ioc, std::chrono::milliseconds quietSpell,
                           std::function<void()> whenQuiet)
    : quiet_(ioc), spell_(quietSpell), whenQuiet_(std::move(whenQuiet)) {}

void memoryPolicy::bodyArriving(std::string& body, std::uint64_t size) {
  if (size < largeBody) return;
  // The parser would reserve it too; reserved here, it is advised before
  // any of it is touched.
  body.reserve(static_cast<std::size_t>(size));
  adviseLargePages(body.data(), body.capacity());
}

void memoryPolicy::requestEnded(std::size_t bodyBytes) {
  if (bodyBytes >= largeBody) quietSpellBegins();
}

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
