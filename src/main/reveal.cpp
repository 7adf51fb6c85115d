#include "main/reveal.h"

#include <algorithm>
#include <thread>

#include "main/detached_thread.h"
#include "main/splash_timing.h"

namespace lumivaro {
namespace {

void sleep_for(Duration duration) {
  if (duration == Duration{}) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(to_chrono(duration));
}

}  // namespace

void start_reveal(RevealState& state) {
  if (state.revealed->exchange(true)) return;
  if (state.start_minimized) return;

  const Duration elapsed = saturating_elapsed(state.started_at, monotonic_now());
  const Duration delay = reveal_delay(elapsed);
  start_detached_thread([handle = state.handle.clone(), delay] { reveal_main(handle, delay); });
}

void reveal_main(const shell::ShellHandle& handle, Duration delay) {
  sleep_for(delay);
  (void)handle.emit_to(shell::EventTarget::any_label("splash"), "loaded", "null");
  sleep_for(REVEAL_PAUSE);

  if (auto main_window = handle.get_window("main")) {
    (void)main_window->show();
    (void)main_window->set_focus();
  }
  if (auto splash = find_splash_window(handle)) (void)splash->window.close();
}

void reveal_fallback(RevealState state) {
  sleep_for(FALLBACK_DELAY);
  start_reveal(state);
}

void on_site_page_load(RevealState& state, const shell::Webview& /*webview*/, const shell::PageLoadEvent& event) {
  if (event.kind == shell::PageLoadEvent::Kind::Finished) start_reveal(state);
}

std::optional<shell::WindowWithWebview> find_splash_window(const shell::ShellHandle& handle) {
  auto webview = handle.get_webview("splash");
  if (!webview) return std::nullopt;
  auto window = webview->window();
  if (!window) return std::nullopt;

  const auto labels = window->webview_labels();
  const bool only_own =
      std::all_of(labels.begin(), labels.end(), [&](const std::string& label) { return label == window->label(); });
  if (!only_own) return std::nullopt;
  return shell::WindowWithWebview{std::move(*window), std::move(*webview)};
}

}  // namespace lumivaro
