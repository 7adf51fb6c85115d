#pragma once
// The tray icon and its menu: how a hidden program is brought back or ended.

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace lumivaro {

// "Open": the tray's item reads it before the product name; a notification's click is labelled with it.
inline constexpr std::string_view OPEN_WORD = "باز کردن";

// Main thread, once. Any failed request is returned; a missing window icon is fatal.
shell::Status create_tray(const shell::ShellHandle& handle);

// A left-button release shows the main window; every other tray event does nothing.
void on_tray_click(const shell::TrayIcon& icon, const shell::TrayIconEvent& event);

// "open" shows the main window, "quit" ends the program with code 0.
void on_tray_menu(const shell::ShellHandle& handle, const shell::MenuEvent& event);

}  // namespace lumivaro
