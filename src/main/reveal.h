#pragma once
// The hand-over from the splash window to the main window, once per process: on the
// site's first finished page load or after the fallback delay, whichever comes first.

#include <atomic>
#include <memory>
#include <optional>

#include "main/monotonic.h"
#include "shell/shell.h"

namespace lumivaro {

struct RevealState {
  shell::ShellHandle handle;
  MonotonicInstant started_at;
  std::shared_ptr<std::atomic<bool>> revealed;  // shared by every copy; true once spent
  bool start_minimized = false;
};

// Spends the hand-over; only the first call in the process starts the reveal thread.
void start_reveal(RevealState& state);

// Body of the reveal thread.
void reveal_main(const shell::ShellHandle& handle, Duration delay);

// Body of the fallback thread.
void reveal_fallback(RevealState state);

// Page-load handler of the site webview.
void on_site_page_load(RevealState& state, const shell::Webview& webview, const shell::PageLoadEvent& event);

// The window "splash" with its webview, when that window holds only webviews of its own label.
std::optional<shell::WindowWithWebview> find_splash_window(const shell::ShellHandle& handle);

}  // namespace lumivaro
