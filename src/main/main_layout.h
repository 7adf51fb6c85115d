#pragma once
// Where the bar and the site webview sit inside the main window.

#include <cstdint>

#include "shell/geometry.h"

namespace lumivaro {

struct MainLayout {
  shell::PhysicalPosition bar_position;
  shell::PhysicalSize bar_size;
  shell::PhysicalPosition site_position;
  shell::PhysicalSize site_size;
  bool operator==(const MainLayout&) const = default;
};

// BAR_HEIGHT in physical pixels: rounded half away from zero, saturated to 32 bits
// unsigned; not a number gives 0.
std::uint32_t bar_height_pixels(double scale);

// Both webviews take the full width; the site keeps at least one pixel of height.
MainLayout compute_main_layout(shell::PhysicalSize inner, double scale);

}  // namespace lumivaro
