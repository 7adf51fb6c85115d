#include "main/tray.h"

#include <optional>
#include <utility>

#include "context/identity.h"
#include "main/show_main.h"
#include "shell/fatal.h"

namespace lumivaro {
namespace {

const std::string OPEN_LABEL = std::string(OPEN_WORD) + " " + std::string(PRODUCT_NAME);
constexpr const char* QUIT_LABEL = "خروج";

}  // namespace

shell::Status create_tray(const shell::ShellHandle& handle) {
  auto open = shell::MenuItem::create(handle, "open", OPEN_LABEL, true, std::nullopt);
  if (!open) return open.error();
  auto quit = shell::MenuItem::create(handle, "quit", QUIT_LABEL, true, std::nullopt);
  if (!quit) return quit.error();

  auto menu = shell::Menu::create(handle);
  if (!menu) return menu.error();
  if (auto added = menu->append(open.value()); !added) return added;
  if (auto added = menu->append(quit.value()); !added) return added;

  auto icon = handle.default_window_icon();
  if (!icon) shell::fatal("the application context carries no default window icon for the tray");

  shell::TrayIconOptions options;
  options.id = "tray";
  options.icon = std::move(*icon);
  options.tooltip = std::string(PRODUCT_NAME);
  options.menu = std::move(menu.value());
  options.menu_on_left_click = false;
  options.on_menu_event = on_tray_menu;
  options.on_tray_icon_event = on_tray_click;

  auto tray = handle.create_tray_icon(std::move(options));
  if (!tray) return tray.error();
  return {};
}

void on_tray_click(const shell::TrayIcon& icon, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::MouseButton::Left &&
      event.button_state == shell::MouseButtonState::Up) {
    show_main(icon.handle(), std::nullopt);
  }
}

void on_tray_menu(const shell::ShellHandle& handle, const shell::MenuEvent& event) {
  if (event.id == "open") {
    show_main(handle, std::nullopt);
  } else if (event.id == "quit") {
    handle.exit(0);
  }
}

}  // namespace lumivaro
