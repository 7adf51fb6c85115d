/*
 * Tests device_id_from, which builds a version-4-shaped id from a process id and a wall-clock
 * count of 100 ns ticks since 1601. Also tests that clock and new_device_id.
 */
#include "notify/device_id.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace lumivaro {
namespace {

struct Case {
  std::int64_t filetime;
  std::uint32_t pid;
  const char* id;
};

// Expected ids worked out separately from the algorithm's description, not from this code.
TEST(DeviceId, FixedInputsGiveKnownIds) {
  const Case cases[] = {
      {133'485'408'001'234'567, 4242, "57fb8a7b-0d11-476b-a376-6ea6d7d203c9"},
      {116'444'736'000'000'000, 0, "41412925-6501-410d-bf2e-e489e6a3e47b"},  // the 1970 epoch: n = 0
      {0, 1234, "1a3a2a92-6d9b-4c7b-a714-a69f94afbc0b"},                     // before 1970: n = 0
      {INT64_MAX, UINT32_MAX, "93122062-447e-4499-864a-f47531b30a56"},       // n above 64 bits
  };
  for (const Case& c : cases) EXPECT_EQ(device_id_from(c.filetime, c.pid), c.id) << c.filetime;
}

// 116'444'736'000'000'000 is the 1970 epoch on this clock. Every count at or before it gives the
// same id as 0, from one tick earlier down to negative counts, and only the pid still changes the
// result.
TEST(DeviceId, BeforeTheEpochOnlyThePidCounts) {
  EXPECT_EQ(device_id_from(0, 77), device_id_from(-1'000'000, 77));
  EXPECT_EQ(device_id_from(0, 77), device_id_from(116'444'735'999'999'999, 77));
  EXPECT_NE(device_id_from(0, 77), device_id_from(0, 78));
}

TEST(DeviceId, HasTheVersion4Form) {
  // The id must be lowercase hex in 8-4-4-4-12 groups, with version digit 4 and variant digit 8,
  // 9, a or b. 2000 different time and pid inputs are tried.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::int64_t now = wall_clock_filetime_now();
  for (std::int64_t step = 0; step < 2000; ++step) {
    const std::string id = device_id_from(now + step * 7919, static_cast<std::uint32_t>(step));
    ASSERT_TRUE(std::regex_match(id, form)) << id;
  }
  EXPECT_TRUE(std::regex_match(new_device_id(), form));
}

TEST(DeviceId, WallClockCountsFrom1601) {
  const auto unix_100ns = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  const std::int64_t filetime = wall_clock_filetime_now();
  // Subtracting the 1970 offset must land within 1e7 ticks, one second, of the system clock's Unix
  // time.
  EXPECT_NEAR(static_cast<double>(filetime - 116'444'736'000'000'000), static_cast<double>(unix_100ns), 1e7);
}

}  // namespace
}  // namespace lumivaro
