#include "main/main_window.h"

#include "main/main_layout.h"

namespace lumivaro {

void layout_main(const shell::Window& window) {
  const auto inner = window.inner_size();
  const auto scale = window.scale_factor();
  if (!inner || !scale) return;
  const MainLayout layout = compute_main_layout(inner.value(), scale.value());

  const shell::ShellHandle handle = window.handle();
  if (auto bar = handle.get_webview("bar")) {
    (void)bar->set_position(layout.bar_position);
    (void)bar->set_size(layout.bar_size);
  }
  if (auto site = handle.get_webview("site")) {
    (void)site->set_position(layout.site_position);
    (void)site->set_size(layout.site_size);
  }
}

void on_main_window_event(const shell::Window& window, const shell::WindowEvent& event) {
  if (window.label() != "main") return;
  switch (event.kind) {
    case shell::WindowEvent::Kind::Resized:
    case shell::WindowEvent::Kind::ScaleFactorChanged:
      layout_main(window);
      break;
    case shell::WindowEvent::Kind::CloseRequested:
      if (event.prevent_close) event.prevent_close();
      (void)window.hide();
      break;
    case shell::WindowEvent::Kind::Other:
      break;
  }
}

}  // namespace lumivaro
