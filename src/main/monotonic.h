#pragma once
// Instants of the monotonic clock as whole seconds and nanoseconds, with exact arithmetic.

#include <chrono>
#include <compare>
#include <cstdint>

namespace lumivaro {

struct MonotonicInstant {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  auto operator<=>(const MonotonicInstant&) const = default;
};

// A span of time in the same form; nanoseconds stay below 1e9.
using Duration = MonotonicInstant;

inline MonotonicInstant monotonic_now() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return {static_cast<std::uint64_t>(ns / 1'000'000'000), static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

// later - earlier, or zero when later is not after earlier; exact, with a borrow.
inline Duration saturating_elapsed(MonotonicInstant earlier, MonotonicInstant later) {
  if (later <= earlier) return {};
  std::uint64_t seconds = later.seconds - earlier.seconds;
  std::uint32_t nanoseconds = 0;
  if (later.nanoseconds >= earlier.nanoseconds) {
    nanoseconds = later.nanoseconds - earlier.nanoseconds;
  } else {
    seconds -= 1;
    nanoseconds = later.nanoseconds + 1'000'000'000u - earlier.nanoseconds;
  }
  return {seconds, nanoseconds};
}

inline std::chrono::nanoseconds to_chrono(Duration d) {
  return std::chrono::seconds(d.seconds) + std::chrono::nanoseconds(d.nanoseconds);
}

}  // namespace lumivaro
