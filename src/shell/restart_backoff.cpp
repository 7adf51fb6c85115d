#include "shell/restart_backoff.h"

#include <algorithm>

namespace shell {

std::chrono::milliseconds RestartBackoff::next_wait(Clock::time_point now) {
  const bool calm = !last_end_ || now - *last_end_ >= CALM;
  last_end_ = now;
  if (calm) {
    last_wait_ = std::chrono::milliseconds{0};
  } else {
    last_wait_ = last_wait_.count() == 0 ? FIRST_WAIT : std::min(last_wait_ * 2, LONGEST_WAIT);
  }
  return last_wait_;
}

}  // namespace shell
