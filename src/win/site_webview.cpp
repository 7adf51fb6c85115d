#include "win/site_webview.h"

#include <string>
#include <utility>

#include "main/site_address.h"
#include "win/can_back.h"
#include "win/offline_page.h"

namespace lumivaro {

using shell::NativeWebview;
using shell::PermissionKind;
using shell::PermissionState;
using shell::WebErrorStatus;

void on_history_changed(NativeWebview& webview, const CanBackEmitter& emit_can_back) {
  const bool can_back = webview.can_go_back().value_or(false);
  CAN_BACK.store(can_back, std::memory_order_relaxed);
  emit_can_back(can_back);
}

void on_content_loading(PendingNavigation& pending) {
  const std::lock_guard lock(pending.mutex);
  pending.start.reset();
}

void on_navigation_starting(NativeWebview& webview, PendingNavigation& pending, LastSiteUrl& last_site_url,
                            const MonotonicClock& clock, shell::NavigationStartingEvent& event) {
  if (!is_site_url_text(event.uri)) return;
  const std::lock_guard pending_lock(pending.mutex);
  const MonotonicInstant now = clock();
  if (is_repeat_start(pending.start, event.uri, event.is_redirected, now)) {
    event.cancel = true;
    return;
  }
  pending.start = PendingStart{event.uri, now};
  {
    const std::lock_guard url_lock(last_site_url.mutex);
    last_site_url.address = event.uri;
  }
  (void)webview.execute_script(std::string(SHOW_OVERLAY_SCRIPT));
}

namespace {

bool shows_offline_page(WebErrorStatus status) {
  return status != WebErrorStatus::Unknown && status != WebErrorStatus::OperationCanceled;
}

}  // namespace

void on_navigation_completed(NativeWebview& webview, PendingNavigation& pending, LastSiteUrl& last_site_url,
                             const shell::NavigationCompletedEvent& event) {
  {
    const std::lock_guard lock(pending.mutex);
    pending.start.reset();
  }
  if (event.is_success || !shows_offline_page(event.web_error_status)) return;
  std::string page;
  {
    const std::lock_guard lock(last_site_url.mutex);
    page = build_offline_page(last_site_url.address);
  }
  (void)webview.navigate_to_string(page);
}

PermissionState permission_answer(PermissionKind kind, std::string_view uri) {
  switch (kind) {
    case PermissionKind::Microphone:
    case PermissionKind::Camera:
    case PermissionKind::Notifications:
    case PermissionKind::ClipboardRead:
    case PermissionKind::MultipleAutomaticDownloads:
    case PermissionKind::FileReadWrite:
    case PermissionKind::Autoplay:
      return is_site_url_text(uri) ? PermissionState::Allow : PermissionState::Deny;
    default:
      return PermissionState::Deny;
  }
}

void on_permission_requested(shell::PermissionRequestedEvent& event) {
  event.state = permission_answer(event.kind, event.uri);
}

void configure_site_webview_with(const std::shared_ptr<NativeWebview>& webview, CanBackEmitter emit_can_back,
                                 MonotonicClock clock) {
  if (!webview) return;
  // A refused setting keeps the engine's default; a refused registration leaves that
  // handler out and the rest go on.
  (void)webview->set_status_bar_enabled(false);
  (void)webview->set_default_context_menus_enabled(true);

  (void)webview->add_history_changed(
      [webview, emit = std::move(emit_can_back)] { on_history_changed(*webview, emit); });

  auto last_site_url = std::make_shared<LastSiteUrl>();
  (void)webview->add_permission_requested(
      [](shell::PermissionRequestedEvent& event) { on_permission_requested(event); });

  auto pending = std::make_shared<PendingNavigation>();
  (void)webview->add_content_loading([pending] { on_content_loading(*pending); });
  (void)webview->add_navigation_starting(
      [webview, pending, last_site_url, clock = std::move(clock)](shell::NavigationStartingEvent& event) {
        on_navigation_starting(*webview, *pending, *last_site_url, clock, event);
      });
  (void)webview->add_navigation_completed(
      [webview, pending, last_site_url](const shell::NavigationCompletedEvent& event) {
        on_navigation_completed(*webview, *pending, *last_site_url, event);
      });
}

}  // namespace lumivaro
