/*
 * Tests compute_main_layout, which splits the window's inner pixel size into a bar at the top and
 * the site below it. Also tests bar_height_pixels, which scales a 56-pixel bar by the display
 * factor.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "main/main_layout.h"

namespace lumivaro {
namespace {

// Saturation limits: the bar height is an unsigned 32-bit value and the site's top is a signed
// 32-bit one.
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(MainLayout, PlacesBarOnTopAndSiteBelowIt) {
  struct Case {
    shell::PhysicalSize inner;
    double scale;
    MainLayout expected;
  };
  // The bar height is 56 times the scale, rounded, so 1.25 gives 70. The site starts at that
  // height and takes the rest, e.g. 1080 at 1.5 leaves 1080 - 84 = 996, but never less than one
  // pixel.
  const std::vector<Case> cases = {
      {{1280, 820}, 1.0, {{0, 0}, {1280, 56}, {0, 56}, {1280, 764}}},
      {{1600, 1025}, 1.25, {{0, 0}, {1600, 70}, {0, 70}, {1600, 955}}},
      {{1920, 1080}, 1.5, {{0, 0}, {1920, 84}, {0, 84}, {1920, 996}}},
      // the site never gets less than one pixel, even when the bar fills or overflows
      {{800, 56}, 1.0, {{0, 0}, {800, 56}, {0, 56}, {800, 1}}},
      {{800, 57}, 1.0, {{0, 0}, {800, 56}, {0, 56}, {800, 1}}},
      {{800, 30}, 1.0, {{0, 0}, {800, 56}, {0, 56}, {800, 1}}},
      {{0, 0}, 1.0, {{0, 0}, {0, 56}, {0, 56}, {0, 1}}},
      // factors that give no bar
      {{640, 480}, NaN, {{0, 0}, {640, 0}, {0, 0}, {640, 480}}},
      {{640, 480}, -1.5, {{0, 0}, {640, 0}, {0, 0}, {640, 480}}},
      {{640, 480}, -INF, {{0, 0}, {640, 0}, {0, 0}, {640, 480}}},
      // a bar beyond every range: its height saturates, the site stays at the lowest top
      {{640, 480}, 1e300, {{0, 0}, {640, U32_MAX}, {0, I32_MAX}, {640, 1}}},
      {{640, 480}, INF, {{0, 0}, {640, U32_MAX}, {0, I32_MAX}, {640, 1}}},
  };
  for (const auto& c : cases) {
    const MainLayout got = compute_main_layout(c.inner, c.scale);
    EXPECT_EQ(got, c.expected) << c.inner.width << "x" << c.inner.height << " at " << c.scale << ": bar "
                               << got.bar_size.width << "x" << got.bar_size.height << ", site at "
                               << got.site_position.y << " " << got.site_size.width << "x" << got.site_size.height;
  }
}

TEST(MainLayout, BarHeightRoundsHalvesAwayFromZeroAndSaturates) {
  const double half_up = 58.5 / 56;
  // Makes sure 58.5 / 56 times 56 is exactly 58.5 in doubles, so the half-way case tests rounding
  // and not float error. Below, negative results clamp to zero, 2^32 saturates to U32_MAX, and NaN
  // gives zero.
  ASSERT_EQ(half_up * 56, 58.5);
  EXPECT_EQ(bar_height_pixels(half_up), 59u);
  const double just_below_half = 58.49 / 56;
  EXPECT_EQ(bar_height_pixels(just_below_half), 58u);
  EXPECT_EQ(bar_height_pixels(0.25 / 56), 0u);  // a quarter pixel
  EXPECT_EQ(bar_height_pixels(0.5 / 56), 1u);
  EXPECT_EQ(bar_height_pixels(-0.5 / 56), 0u);
  EXPECT_EQ(bar_height_pixels(-0.0), 0u);
  EXPECT_EQ(bar_height_pixels(4294967295.0 / 56), U32_MAX);
  EXPECT_EQ(bar_height_pixels(4294967296.0 / 56), U32_MAX);
  EXPECT_EQ(bar_height_pixels(NaN), 0u);
}

}  // namespace
}  // namespace lumivaro
