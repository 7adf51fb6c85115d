#pragma once
// How long a page waits before it loads again after its renderer ended. Qt-free.

#include <chrono>
#include <optional>

namespace shell {

// The first end is answered at once; each further end that follows the previous one within
// CALM waits twice as long as the last wait (from FIRST_WAIT up to LONGEST_WAIT), so a page
// that ends its renderer as soon as it loads cannot keep the engine busy. A renderer that
// lived CALM or longer starts the count again.
class RestartBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds FIRST_WAIT{1000};
  static constexpr std::chrono::milliseconds LONGEST_WAIT{30000};
  static constexpr std::chrono::milliseconds CALM{60000};

  // The wait before loading again, for a renderer that ended at `now`.
  std::chrono::milliseconds next_wait(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_end_;
  std::chrono::milliseconds last_wait_{0};
};

}  // namespace shell
