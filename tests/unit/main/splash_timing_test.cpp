/*
 * Tests reveal_delay, the wait still needed to reach MIN_SPLASH_TIME of 1.2 s from a given elapsed
 * time. Also pins the exact timing constants.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "main/splash_timing.h"

namespace lumivaro {
namespace {

TEST(RevealDelay, KeepsTheSplashUpUntilTheMinimumTime) {
  struct Case {
    Duration elapsed;
    Duration delay;
  };
  // The delay is 1.2 s minus elapsed, clamped at zero. For example, 0.200000001 s elapsed leaves
  // 0.999999999 s, after borrowing a second into the nanoseconds. The largest seconds value must
  // not wrap.
  const std::vector<Case> cases = {
      {{0, 0}, {1, 200'000'000}},
      {{0, 400'000'000}, {0, 800'000'000}},
      {{0, 200'000'000}, {1, 0}},
      // nanoseconds borrowed from the seconds
      {{0, 200'000'001}, {0, 999'999'999}},
      {{0, 700'000'000}, {0, 500'000'000}},
      {{0, 999'999'999}, {0, 200'000'001}},
      {{1, 0}, {0, 200'000'000}},
      {{1, 199'999'999}, {0, 1}},
      // at and after the minimum: at once
      {{1, 200'000'000}, {0, 0}},
      {{1, 200'000'001}, {0, 0}},
      {{1, 999'999'999}, {0, 0}},
      {{3, 0}, {0, 0}},
      {{std::numeric_limits<std::uint64_t>::max(), 999'999'999}, {0, 0}},
  };
  for (const auto& c : cases) {
    const Duration got = reveal_delay(c.elapsed);
    EXPECT_EQ(got, c.delay) << c.elapsed.seconds << "s " << c.elapsed.nanoseconds << "ns gave " << got.seconds << "s "
                            << got.nanoseconds << "ns";
  }
}

// Fixes the constants: a 1.2 s minimum, a 650 ms reveal pause and a 6 s fallback.
TEST(RevealDelay, ConstantsAreExact) {
  EXPECT_EQ(MIN_SPLASH_TIME, (Duration{1, 200'000'000}));
  EXPECT_EQ(to_chrono(REVEAL_PAUSE), std::chrono::milliseconds(650));
  EXPECT_EQ(to_chrono(FALLBACK_DELAY), std::chrono::seconds(6));
}

}  // namespace
}  // namespace lumivaro
