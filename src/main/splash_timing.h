#pragma once
// How long the splash stays up before the main window takes over.

#include "main/monotonic.h"

namespace lumivaro {

inline constexpr Duration MIN_SPLASH_TIME{1, 200'000'000};
inline constexpr Duration REVEAL_PAUSE{0, 650'000'000};
inline constexpr Duration FALLBACK_DELAY{6, 0};

// How long the splash must still stay up, given the time since start; exact.
Duration reveal_delay(Duration elapsed);

}  // namespace lumivaro
