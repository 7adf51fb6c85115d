#pragma once
// Places the bar and the site webview inside the main window, and turns closing the main
// window into hiding it, so the program goes on in the tray.

#include <cstdint>

#include "shell/geometry.h"
#include "shell/shell.h"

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

// Main thread. A missing webview is skipped; failed requests are dropped.
void layout_main(const shell::Window& window);

// The program's handler for the events of every window; acts only on "main".
void on_main_window_event(const shell::Window& window, const shell::WindowEvent& event);

}  // namespace lumivaro
