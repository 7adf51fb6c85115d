#pragma once
// Places the bar and the site webview inside the main window, and turns closing the main
// window into hiding it, so the program goes on in the tray.

#include "shell/shell.h"

namespace lumivaro {

// Main thread. A missing webview is skipped; failed requests are dropped.
void layout_main(const shell::Window& window);

// The program's handler for the events of every window; acts only on "main".
void on_main_window_event(const shell::Window& window, const shell::WindowEvent& event);

}  // namespace lumivaro
