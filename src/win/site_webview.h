#pragma once
// The engine-level side of the site webview: its settings and the handlers that keep the
// back flag, swallow repeated starts, show the loading overlay, answer permission requests
// and put the offline page in place of a page that failed to load.

#include <functional>
#include <memory>
#include <string_view>

#include "main/monotonic.h"
#include "shell/native_webview.h"
#include "win/pending_navigation.h"

namespace lumivaro {

inline constexpr std::string_view SHOW_OVERLAY_SCRIPT = "window.__lvnav&&__lvnav.show()";
static_assert(SHOW_OVERLAY_SCRIPT.size() == 30);

using MonotonicClock = std::function<MonotonicInstant()>;
// Tells the bar page the new back state; failures are the emitter's to drop.
using CanBackEmitter = std::function<void(bool can_back)>;

// Runs once on the main thread with the site webview's engine objects; the emission tells the
// bar page.
void configure_site_webview_with(const std::shared_ptr<shell::NativeWebview>& webview, CanBackEmitter emit_can_back,
                                 MonotonicClock clock = monotonic_now);

void on_history_changed(shell::NativeWebview& webview, const CanBackEmitter& emit_can_back);
void on_content_loading(PendingNavigation& pending);
void on_navigation_starting(shell::NativeWebview& webview, PendingNavigation& pending, LastSiteUrl& last_site_url,
                            const MonotonicClock& clock, shell::NavigationStartingEvent& event);
void on_navigation_completed(shell::NativeWebview& webview, PendingNavigation& pending, LastSiteUrl& last_site_url,
                             const shell::NavigationCompletedEvent& event);
void on_permission_requested(shell::PermissionRequestedEvent& event);

shell::PermissionState permission_answer(shell::PermissionKind kind, std::string_view uri);

}  // namespace lumivaro
