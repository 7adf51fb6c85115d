#pragma once
// When the poller asks the site: 8 s after start, then at the first 15 s tick at least
// 120 s after the last poll, or at once after a wall-clock jump.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumivaro {

// Wall-clock readings: 100-ns intervals since 1601-01-01 00:00 UTC.
using WallTicks = std::int64_t;
inline constexpr WallTicks TICKS_PER_SECOND = 10'000'000;

inline constexpr std::chrono::seconds POLL_START_DELAY{8};
inline constexpr std::chrono::seconds POLL_TICK{15};
inline constexpr WallTicks POLL_PERIOD = 120 * TICKS_PER_SECOND;
inline constexpr WallTicks CLOCK_JUMP_LIMIT = 45 * TICKS_PER_SECOND;

// How the loop reads the wall clock and sleeps, so tests run it on a fake clock.
class PollerClock {
 public:
  virtual ~PollerClock() = default;
  virtual WallTicks wall_now() = 0;
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

class SystemPollerClock final : public PollerClock {
 public:
  WallTicks wall_now() override;
  void sleep(std::chrono::nanoseconds duration) override;
};

struct PollSchedule {
  WallTicks due = 0;
  WallTicks last_tick = 0;
};

bool poll_is_due(const PollSchedule& schedule, WallTicks now);

// The start delay, then ticks for ever (or for tick_limit ticks, for tests).
void run_poll_schedule(PollerClock& clock, const std::function<void()>& poll,
                       std::optional<std::size_t> tick_limit = std::nullopt);

}  // namespace lumivaro
