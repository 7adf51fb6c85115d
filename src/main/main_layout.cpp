#include "main/main_layout.h"

#include <cmath>
#include <limits>

#include "main/site.h"

namespace lumivaro {

std::uint32_t bar_height_pixels(double scale) {
  const double pixels = std::round(scale * BAR_HEIGHT);
  if (std::isnan(pixels) || pixels <= 0) return 0;
  constexpr auto most = std::numeric_limits<std::uint32_t>::max();
  if (pixels >= static_cast<double>(most)) return most;
  return static_cast<std::uint32_t>(pixels);
}

MainLayout compute_main_layout(shell::PhysicalSize inner, double scale) {
  const std::uint32_t bar = bar_height_pixels(scale);
  const std::uint32_t below = inner.height > bar ? inner.height - bar : 0;
  // A position is signed: a bar beyond its range puts the site as far down as it goes
  // rather than wrapping above the window.
  constexpr auto lowest_top = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  const auto site_top = static_cast<std::int32_t>(bar < lowest_top ? bar : lowest_top);
  return MainLayout{
      .bar_position = {0, 0},
      .bar_size = {inner.width, bar},
      .site_position = {0, site_top},
      .site_size = {inner.width, below > 1 ? below : 1},
  };
}

}  // namespace lumivaro
