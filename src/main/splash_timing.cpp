#include "main/splash_timing.h"

namespace lumivaro {

Duration reveal_delay(Duration elapsed) {
  if (elapsed >= MIN_SPLASH_TIME) return {};
  return saturating_elapsed(elapsed, MIN_SPLASH_TIME);
}

}  // namespace lumivaro
