#include "shell/moments.h"

#include <time.h>

#include <utility>

namespace shell {

std::int64_t Moments::now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void Moments::record(std::string_view kind, std::string_view label, std::string_view detail,
                     std::vector<std::string> reached) {
  if (!on()) return;
  // Read under the lock, which is held only for a push: the moments stay in the order of time.
  std::lock_guard lock(mutex_);
  const std::int64_t at = now_ns();
  kept_.push_back(Moment{std::string(kind), std::string(label), std::string(detail), std::move(reached), at});
}

std::vector<Moment> Moments::all() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

}  // namespace shell
