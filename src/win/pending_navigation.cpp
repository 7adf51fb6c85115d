#include "win/pending_navigation.h"

namespace lumivaro {

namespace {
constexpr std::uint64_t REPEAT_WINDOW_SECONDS = 14;
}

bool is_repeat_start(const std::optional<PendingStart>& pending, std::string_view address, bool is_redirect,
                     MonotonicInstant now) {
  if (is_redirect || !pending.has_value() || pending->address != address) return false;
  return saturating_elapsed(pending->started_at, now).seconds <= REPEAT_WINDOW_SECONDS;
}

}  // namespace lumivaro
