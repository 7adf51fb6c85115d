#include "notify/poll_schedule.h"

#include <limits>
#include <thread>

#include "notify/device_id.h"
#include "shell/fatal.h"

namespace lumivaro {

WallTicks SystemPollerClock::wall_now() { return wall_clock_filetime_now(); }

void SystemPollerClock::sleep(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

bool poll_is_due(const PollSchedule& schedule, WallTicks now) {
  if (now < schedule.last_tick) return true;
  // Unsigned, so a gap between readings of opposite signs cannot overflow.
  const auto gap = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(schedule.last_tick);
  if (gap > static_cast<std::uint64_t>(CLOCK_JUMP_LIMIT)) return true;
  return now >= schedule.due;
}

void run_poll_schedule(PollerClock& clock, const std::function<void()>& poll, std::optional<std::size_t> tick_limit) {
  clock.sleep(POLL_START_DELAY);
  PollSchedule schedule;
  schedule.due = clock.wall_now();
  schedule.last_tick = clock.wall_now();

  for (std::size_t tick = 0; !tick_limit || tick < *tick_limit; ++tick) {
    const WallTicks now = clock.wall_now();
    if (poll_is_due(schedule, now)) {
      if (now > std::numeric_limits<WallTicks>::max() - POLL_PERIOD) {
        shell::fatal("the next poll time cannot be represented");
      }
      schedule.due = now + POLL_PERIOD;
      poll();
    }
    clock.sleep(POLL_TICK);
    schedule.last_tick = now;
  }
}

}  // namespace lumivaro
