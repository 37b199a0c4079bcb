#include "work_turn.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "turn_support.hpp"

namespace tarvelo {
namespace {

// The panel queues a cancel behind the archive it follows: served in
// another order, the cancel would find no folder yet.
TEST(WorkTurnTest, WaitingRequestsAreServedInTheOrderTheyCame) {
  workTurn turn;
  std::optional<workTurn::hold> first = test::takeTurnNow(turn);
  ASSERT_TRUE(first);
  EXPECT_FALSE(test::takeTurnNow(turn)) << "one holder at a time";

  std::vector<int> served;
  std::vector<workTurn::hold> held;
  for (int request : {1, 2, 3}) {
    turn.take([&, request](workTurn::hold h) {
      served.push_back(request);
      held.push_back(std::move(h));
    });
  }
  // Ends the current hold; the turn passes on as it goes.
  const auto finish = [&] {
    const workTurn::hold done = std::move(held.front());
    held.erase(held.begin());
  };
  EXPECT_TRUE(served.empty());
  first.reset();
  EXPECT_EQ(served, std::vector<int>{1});
  finish();
  EXPECT_EQ(served, (std::vector<int>{1, 2}));
  finish();
  EXPECT_EQ(served, (std::vector<int>{1, 2, 3}));
  finish();
  EXPECT_TRUE(test::takeTurnNow(turn)) << "free once the last hold ends";
}

}  // namespace
}  // namespace tarvelo
