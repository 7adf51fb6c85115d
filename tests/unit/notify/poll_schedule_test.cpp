#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "notify/poll_schedule.h"

namespace lumivaro {
namespace {

constexpr WallTicks SECOND = TICKS_PER_SECOND;

// Wall clock that advances only by the loop's own sleeps, plus scripted steps and poll costs.
class FakePollerClock final : public PollerClock {
 public:
  explicit FakePollerClock(WallTicks start) : now_(start) {}
  WallTicks wall_now() override { return now_; }
  void sleep(std::chrono::nanoseconds duration) override {
    now_ += duration.count() / 100;
    ++sleeps_;
    if (auto it = steps_.find(sleeps_); it != steps_.end()) now_ += it->second;
  }
  // After the n-th sleep the clock moves by delta on top of the sleep.
  void step_after_sleep(int n, WallTicks delta) { steps_[n] = delta; }
  void advance(WallTicks delta) { now_ += delta; }

 private:
  WallTicks now_;
  int sleeps_ = 0;
  std::map<int, WallTicks> steps_;
};

std::vector<WallTicks> poll_times(FakePollerClock& clock, std::size_t ticks, WallTicks poll_cost = 0) {
  std::vector<WallTicks> polls;
  run_poll_schedule(
      clock,
      [&] {
        polls.push_back(clock.wall_now());
        clock.advance(poll_cost);
      },
      ticks);
  return polls;
}

TEST(PollSchedule, FirstPollAfterEightSecondsThenEveryHundredTwentyOnTheTicks) {
  const WallTicks start = 133'000'000'000'000'000;
  FakePollerClock clock(start);
  const auto polls = poll_times(clock, 20);
  ASSERT_GE(polls.size(), 3u);
  EXPECT_EQ(polls[0], start + 8 * SECOND);
  // Ticks every 15 s: the first one at least 120 s after the last poll is 8 ticks later.
  EXPECT_EQ(polls[1], polls[0] + 120 * SECOND);
  EXPECT_EQ(polls[2], polls[1] + 120 * SECOND);
}

TEST(PollSchedule, AGapOfExactlyFortyFiveSecondsIsNoJumpButOneHundredNanosecondsMoreIs) {
  for (const auto& [extra, polls_at_once] :
       std::vector<std::pair<WallTicks, bool>>{{30 * SECOND, false}, {30 * SECOND + 1, true}}) {
    FakePollerClock clock(1'000 * SECOND);
    // Sleep 1 is the start delay, sleep 2 ends the first tick: the next reading is 15 s + extra later.
    clock.step_after_sleep(2, extra);
    const auto polls = poll_times(clock, 2);
    EXPECT_EQ(polls.size(), polls_at_once ? 2u : 1u) << extra;
  }
}

TEST(PollSchedule, AClockSetBackPollsAtOnce) {
  FakePollerClock clock(1'000 * SECOND);
  clock.step_after_sleep(3, -60 * SECOND);
  const auto polls = poll_times(clock, 3);
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[1], 1'000 * SECOND + 8 * SECOND + 30 * SECOND - 60 * SECOND);
}

TEST(PollSchedule, APollThatTakesThirtySecondsMakesTheNextTickPoll) {
  FakePollerClock clock(1'000 * SECOND);
  std::vector<WallTicks> polls;
  bool first = true;
  run_poll_schedule(
      clock,
      [&] {
        polls.push_back(clock.wall_now());
        if (first) clock.advance(30 * SECOND + 1);  // the gap to the next reading is then over 45 s
        first = false;
      },
      2);
  EXPECT_EQ(polls.size(), 2u);
}

TEST(PollSchedule, DueAndJumpRules) {
  EXPECT_TRUE(poll_is_due({.due = 100, .last_tick = 50}, 100));
  EXPECT_FALSE(poll_is_due({.due = 101, .last_tick = 50}, 100));
  EXPECT_TRUE(poll_is_due({.due = 1'000 * SECOND, .last_tick = 60}, 59));
  EXPECT_FALSE(poll_is_due({.due = 1'000 * SECOND, .last_tick = 0}, CLOCK_JUMP_LIMIT));
  EXPECT_TRUE(poll_is_due({.due = 1'000 * SECOND, .last_tick = 0}, CLOCK_JUMP_LIMIT + 1));
  // Readings of opposite signs far apart do not overflow the gap.
  EXPECT_TRUE(poll_is_due({.due = INT64_MAX, .last_tick = INT64_MIN}, INT64_MAX - 1));
}

}  // namespace
}  // namespace lumivaro
