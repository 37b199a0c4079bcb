#pragma once
// The work turn taken at once, for a test or fuzzer that serves a request
// itself, as the server does once a request's turn comes.

#include <optional>

#include "work_turn.hpp"

namespace tarvelo::test {

// The turn when it is free; none when somebody holds it, and then nothing
// is left waiting for it.
inline std::optional<workTurn::hold> takeTurnNow(workTurn& turn) {
  std::optional<workTurn::hold> held;
  turn.take([&](workTurn::hold granted) { held.emplace(std::move(granted)); });
  if (!held) turn.abandonWaiting();
  return held;
}

}  // namespace tarvelo::test
